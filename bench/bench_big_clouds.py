"""Run time and peak memory of each module's main call on big clouds, and tamsel's chunks against
the cores.

The cloud is the room of bench_tamsel.py at one scan density (`--density` points per square
unit, the floor plan growing with the size), so that every size sees the same neighbourhoods.
Each call runs in a fresh process: "peak MB" is that process's peak resident memory during the
call (the interpreter, numpy, vanto and the input arrays included; the first line gives what a
process holds with numpy and vanto imported), "added MB" that peak less the resident memory
just before the call. "cores busy" is the call's CPU time over its wall time.
With `--repeat k` each call runs k times, each in a fresh process, and the fastest run is shown.

`--chunks` runs `segment_planar_regions` instead, once per `target_points_per_chunk` given, and
scores the regions against the room's true planes as the example does.

    .venv/bin/python bench/bench_big_clouds.py [--sizes 1000000 4000000] [--density 1300]
                                               [--repeat 1]
    .venv/bin/python bench/bench_big_clouds.py --chunks 250000 125000 62500 [--sizes 1000000]

Run it with the build to measure on the path (the installed package, or PYTHONPATH); restrict
the cores with `taskset -c ...`.
"""

import argparse
import os
import resource
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import measure, print_table, run_isolated, silenced  # noqa: E402

CALLS = [
    "tamsel.segment_planar_regions",
    "tamsel.estimate_parameters",
    "tamsel.SeededGrower + grow",
    "pellor.segment_planes (epsilon 0.01)",
    "brennic.merge_planar_regions (0.5 m tiles)",
    "features.compute_voxel_hash + compute_pcd_features (radius 0.1)",
    "subsampling.spatial_subsample_mask (0.05)",
]


def prepare(call, points, plane_ids, chunk_points):
    """The call as a function of no arguments."""
    import numpy as np

    from vanto import brennic, features, pellor, subsampling, tamsel

    if call == "tamsel.segment_planar_regions":
        chunking = {"target_points_per_chunk": chunk_points} if chunk_points else {}
        return lambda: tamsel.segment_planar_regions(points, chunking=chunking)
    if call == "tamsel.estimate_parameters":
        return lambda: tamsel.estimate_parameters(points)
    if call == "tamsel.SeededGrower + grow":
        seed = int(np.flatnonzero(plane_ids == 0)[0])  # a floor point
        return lambda: tamsel.SeededGrower(points).grow(seed)
    if call.startswith("pellor"):
        return lambda: pellor.segment_planes(points, params={"epsilon": 0.01})
    if call.startswith("brennic"):
        cells = np.floor(points / 0.5).astype(np.int64)
        tiles = np.unique(np.c_[plane_ids, cells], axis=0, return_inverse=True)[1]
        labels = tiles.ravel().astype(np.int32)
        return lambda: brennic.merge_planar_regions(points, labels)
    if call.startswith("features"):
        def run():
            index = features.compute_voxel_hash(points, 1.0 / 0.1)
            return features.compute_pcd_features(0.1, 0.1, points, index)
        return run
    if call.startswith("subsampling"):
        return lambda: subsampling.spatial_subsample_mask(points, 0.05)
    raise ValueError(call)


def run_call(call, size, density, chunk_points=0):
    """Builds the room, runs the call once; its seconds, added bytes, CPU time and, for tamsel,
    chunks and score."""
    from room import room_at_density
    from segment_room import score

    points, plane_ids, planes, _, _ = room_at_density(size, density)
    run = prepare(call, points, plane_ids, chunk_points)
    before = resource.getrusage(resource.RUSAGE_SELF)
    result, seconds, added = measure(lambda: silenced(run))
    after = resource.getrusage(resource.RUSAGE_SELF)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    row = {"points": len(points), "call_seconds": seconds, "added": added, "cpu": cpu,
           "busy": cpu / seconds}
    if call == "tamsel.segment_planar_regions":
        labels, stats = result
        regions = stats["num_regions_post_merge"]
        found, share = score(labels, regions, plane_ids, len(planes))
        row.update(chunks=stats["num_chunks"], regions=regions, found=f"{found}/{len(planes)}",
                   share=share.mean(), lowest=share.min())
    return row


def imports_only():
    """Imports what run_call does, for the resident memory of a process before any cloud."""
    import numpy  # noqa: F401
    from vanto import brennic, features, pellor, subsampling, tamsel  # noqa: F401


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000_000, 4_000_000])
    parser.add_argument("--density", type=float, default=1300.0, help="points per square unit")
    parser.add_argument("--calls", nargs="+", default=CALLS, choices=CALLS)
    parser.add_argument("--chunks", type=int, nargs="+", help="targets of points per chunk")
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    cases = [("tamsel.segment_planar_regions", c) for c in args.chunks or []]
    cases = cases or [(call, 0) for call in args.calls]
    rows = []
    for size in args.sizes:
        for call, chunk_points in cases:
            runs = [run_isolated(run_call, call, size, args.density, chunk_points)
                    for _ in range(args.repeat)]
            r = min(runs, key=lambda run: run["call_seconds"])
            rows.append(dict(r, call=call, target=chunk_points or "-", peak=r["peak_rss"] / 1e6,
                             added=r["added"] / 1e6))
    baseline = run_isolated(imports_only)["peak_rss"] / 1e6
    print(f"room at {args.density:g} points per square unit, {len(os.sched_getaffinity(0))} cores;"
          f" a process with numpy and vanto imported holds {baseline:.0f} MB")
    columns = [("call", "call", "{}"), ("points", "points", "{:,}"),
               ("call_seconds", "seconds", "{:.2f}"), ("cpu", "CPU s", "{:.2f}"),
               ("busy", "cores busy", "{:.1f}"),
               ("peak", "peak MB", "{:.0f}"), ("added", "added MB", "{:.0f}")]
    if args.chunks:
        columns[0] = ("target", "target_points_per_chunk", "{}")
        columns += [("chunks", "chunks", "{}"), ("regions", "regions", "{}"),
                    ("found", "true planes found", "{}"), ("share", "mean share", "{:.3f}"),
                    ("lowest", "lowest share", "{:.3f}")]
    print_table(rows, columns)


if __name__ == "__main__":
    main()
