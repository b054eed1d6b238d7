"""How long each call holds the interpreter lock: while the call runs on the synthetic room, a
second Python thread wakes every half millisecond, and the longest gap between its wake-ups is
the longest stretch for which the call kept it from running. Each call runs in a fresh process;
the table gives the call's seconds and its longest hold, both per million points.

    .venv/bin/python bench/bench_lock.py [--sizes 1000000 3000000]

Run it with the build to measure on the path (the installed package, or PYTHONPATH).
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import print_table, run_isolated, run_watched, silenced  # noqa: E402

CALLS = [
    "tamsel.segment_planar_regions",
    "tamsel.estimate_parameters",
    "tamsel.SeededGrower (compute)",
    "tamsel.SeededGrower (use_provided)",
    "SeededGrower.grow",
    "pellor.segment_planes",
    "brennic.merge_planar_regions",
    "features.compute_voxel_hash",
    "features.compute_pcd_features",
    "features.get_neighbor_inds_radius",
    "subsampling.spatial_subsample_mask",
]


def prepare(call, size):
    """The call as a function of no arguments, with its input built beforehand."""
    import numpy as np
    from room import room_scene

    from vanto import brennic, features, pellor, subsampling, tamsel

    points, plane_ids, planes = room_scene(size)
    normals = planes[plane_ids, :3].astype(np.float32)
    if call == "tamsel.segment_planar_regions":
        return lambda: tamsel.segment_planar_regions(points)
    if call == "tamsel.estimate_parameters":
        return lambda: tamsel.estimate_parameters(points)
    if call == "tamsel.SeededGrower (compute)":
        return lambda: tamsel.SeededGrower(points)
    if call == "tamsel.SeededGrower (use_provided)":
        return lambda: tamsel.SeededGrower(points, normals, "use_provided")
    if call == "SeededGrower.grow":
        grower = tamsel.SeededGrower(points, normals, "use_provided")
        return lambda: grower.grow(0)
    if call == "pellor.segment_planes":
        return lambda: pellor.segment_planes(points, normals, "use_provided",
                                             params={"epsilon": 0.01})
    if call == "brennic.merge_planar_regions":
        cells = np.floor(points / 0.5).astype(np.int64)
        labels = np.unique(np.c_[plane_ids, cells], axis=0, return_inverse=True)[1]
        labels = labels.ravel().astype(np.int32)
        return lambda: brennic.merge_planar_regions(points, labels)
    if call == "features.compute_voxel_hash":
        return lambda: features.compute_voxel_hash(points, 1.0 / 0.05)
    if call == "features.compute_pcd_features":
        index = features.compute_voxel_hash(points, 1.0 / 0.05)
        return lambda: features.compute_pcd_features(0.05, 0.05, points, index)
    if call == "features.get_neighbor_inds_radius":
        index = features.compute_voxel_hash(points, 1.0 / 0.05)
        return lambda: features.get_neighbor_inds_radius(0.05, points[0], 0.05, index, points)
    if call == "subsampling.spatial_subsample_mask":
        return lambda: subsampling.spatial_subsample_mask(points, 0.02)
    raise ValueError(call)


def longest_hold(call, size):
    """Runs one call; its seconds and the longest gap between the watcher's wake-ups."""
    run = prepare(call, size)
    _, seconds, hold, _ = run_watched(lambda: silenced(run))
    return {"call_seconds": seconds, "hold": hold}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000_000])
    parser.add_argument("--calls", nargs="+", default=CALLS, choices=CALLS)
    args = parser.parse_args()
    rows = []
    for size in args.sizes:
        for call in args.calls:
            r = run_isolated(longest_hold, call, size)
            millions = size / 1e6
            rows.append({"call": call, "size": size, "seconds": r["call_seconds"] / millions,
                         "hold": r["hold"] / millions})
    print_table(rows, [
        ("call", "call", "{}"), ("size", "points", "{:,}"), ("seconds", "s per 1M points", "{:.3f}"),
        ("hold", "longest hold, s per 1M points", "{:.3f}"),
    ])


if __name__ == "__main__":
    main()
