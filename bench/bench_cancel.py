"""What a cancel does in each call, and how late it lands.

Each case runs in a fresh process, on a second thread, while the first thread wakes every half
millisecond (so its longest gap is the longest stretch for which the call kept the interpreter
lock); for the calls that take a progress object, a second run requests the cancel partway
through (where, `prepare` says for each case). The table gives the call's seconds without a
cancel, its longest hold of the lock, the seconds from the cancel to the return ("late") and
what the call returned (the cancelled run's, when there is one). Calls without a progress
object cannot be cancelled: they run to their end.

    .venv/bin/python bench/bench_cancel.py [--cases ...] [--size 1000000]

The room cases run on the example's 8 x 6 x 3 room of `--size` points; the others build the
cloud their name gives. Run it with the build to measure on the path (the installed package, or
PYTHONPATH).
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import print_table, run_isolated, run_watched, silenced  # noqa: E402

CASES = [
    "tamsel.segment_planar_regions",
    "tamsel.estimate_parameters",
    "tamsel.estimate_parameters, 10,000 points in a 1 mm cube",
    "tamsel.estimate_parameters, 10,000 points in a 1 mm cube, sample_size 2000",
    "tamsel.SeededGrower",
    "SeededGrower.grow",
    "pellor.segment_planes, normals",
    "pellor.segment_planes, normals of 30,000 points all in reach",
    "pellor.segment_planes, plane search",
    "brennic.merge_planar_regions",
    "brennic.merge_planar_regions, 100,000 points all in reach",
    "features.compute_voxel_hash",
    "features.get_neighbor_inds_radius",
    "features.compute_pcd_features",
    "subsampling.spatial_subsample_mask",
]


def prepare(case, size):
    """(call, cancel, summary): the call as a function of no arguments with its input built
    beforehand; the cancel test for run_watched (None for a call that takes no progress object);
    and a function turning the call's result into a short text."""
    import numpy as np
    from room import room_scene

    from vanto import brennic, features, pellor, subsampling, tamsel

    rng = np.random.default_rng(0)
    points, plane_ids, planes = room_scene(size)
    normals = planes[plane_ids, :3].astype(np.float32)
    cells = np.floor(points / 0.5).astype(np.int64)
    tiles = np.unique(np.c_[plane_ids, cells], axis=0, return_inverse=True)[1]
    tiles = tiles.ravel().astype(np.int32)  # 0.5 m tiles of the true planes, to merge back

    def when(progress, test):
        def cancel(elapsed):
            if test(elapsed):
                progress.request_cancel()
                return True
            return False
        return cancel

    if case == "tamsel.segment_planar_regions":
        p = tamsel.Progress()
        return (lambda: tamsel.segment_planar_regions(points, progress=p),
                when(p, lambda t: t > 1.0),  # the chunks are growing by then
                lambda r: f"cancelled {r[1]['cancelled']}, "
                          f"{r[1]['num_regions_post_merge']} regions")
    if case.startswith("tamsel.estimate_parameters"):
        cloud, sample_size = points, 2000 if "2000" in case else 50000
        if "cube" in case:  # every point lies within the proposed reach of every other
            cloud = rng.uniform(0.0, 0.001, (10_000, 3)).astype(np.float32)
        return (lambda: tamsel.estimate_parameters(cloud, sample_size), None,
                lambda r: f"epsilon {r[0]:.3g}")
    if case == "tamsel.SeededGrower":
        return lambda: tamsel.SeededGrower(points), None, lambda r: "a grower"
    if case == "SeededGrower.grow":
        grower = tamsel.SeededGrower(points)
        seed = int(np.flatnonzero(plane_ids == 0)[0])  # a floor point: the largest region
        return lambda: grower.grow(seed), None, lambda r: f"{r[1]['num_points']} points"
    if case.startswith("pellor.segment_planes"):
        p = pellor.Progress()
        cloud, mode, params = points, "compute", {"epsilon": 0.01}
        test = lambda t: p.stage() == "Computing normals..." and t > 0.1  # noqa: E731
        if "all in reach" in case:  # epsilon bounds the squared distance: a reach of 10
            cloud, params = room_scene(30_000)[0], {"epsilon": 100.0}
        elif "search" in case:
            mode = "use_provided"
            test = lambda t: p.planes_found() >= 3  # noqa: E731
        return (lambda: pellor.segment_planes(cloud, normals, mode, params, p), when(p, test),
                lambda r: f"cancelled {r[1]['cancelled']}, {r[1]['num_planes']} planes")
    if case.startswith("brennic.merge_planar_regions"):
        p = brennic.Progress()
        cloud, labels, params = points, tiles, {}
        if "all in reach" in case:
            cloud = rng.uniform(0.0, 0.1, (100_000, 3)).astype(np.float32)
            labels = rng.integers(0, 10, len(cloud)).astype(np.int32)
            params = {"neighbor_radius": 1.0}
        test = lambda t: p.stage() == "Building adjacency graph..." and t > 0.1  # noqa: E731
        return (lambda: brennic.merge_planar_regions(cloud, labels, params, p), when(p, test),
                lambda r: f"cancelled {r[1]['cancelled']}, labels unchanged "
                          f"{bool((r[0] == labels).all())}")
    index = features.compute_voxel_hash(points, 1.0 / 0.05)
    if case == "features.compute_voxel_hash":
        return (lambda: features.compute_voxel_hash(points, 1.0 / 0.05), None,
                lambda r: f"{len(r)} cells")
    if case == "features.get_neighbor_inds_radius":
        return (lambda: features.get_neighbor_inds_radius(0.05, points[0], 0.05, index, points),
                None, lambda r: f"{len(r)} neighbours")
    if case == "features.compute_pcd_features":
        p = features.Progress()
        return (lambda: features.compute_pcd_features(0.05, 0.05, points, index, p),
                when(p, lambda t: p.done() > len(points) // 4),
                lambda r: f"{p.done():,} of {len(points):,} points done")
    if case == "subsampling.spatial_subsample_mask":
        return (lambda: subsampling.spatial_subsample_mask(points, 0.02), None,
                lambda r: f"{int(r.sum()):,} kept")
    raise ValueError(case)


def measure(case, size):
    """The case's uncancelled seconds and longest hold, then a cancelled run's lateness."""
    call, cancel, summary = prepare(case, size)
    row = {}
    result, row["call_seconds"], row["hold"], _ = run_watched(lambda: silenced(call))
    row["result"] = summary(result)
    if cancel is not None:
        result, _, hold, row["late"] = run_watched(lambda: silenced(call), cancel)
        row["hold"] = max(row["hold"], hold)
        row["result"] = summary(result)
    return row


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=1_000_000)
    parser.add_argument("--cases", nargs="+", default=CASES, choices=CASES)
    args = parser.parse_args()
    rows = []
    for case in args.cases:
        row = run_isolated(measure, case, args.size)
        rows.append(dict({k: v for k, v in row.items() if v is not None}, case=case))
    print(f"room of {args.size:,} points")
    print_table(rows, [
        ("case", "call", "{}"), ("call_seconds", "seconds", "{:.2f}"),
        ("hold", "longest hold s", "{:.3f}"), ("late", "cancel late s", "{:.2f}"),
        ("result", "returned", "{}"),
    ])


if __name__ == "__main__":
    main()
