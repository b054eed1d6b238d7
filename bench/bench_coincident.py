"""Clouds with coincident points: the synthetic room with and without rows of (0, 0, 0) added, a
smaller room with and without two clusters of coincident points within reach of each other
(0.5 * sqrt(epsilon) apart, in mid-air), a cloud of identical points through every module, and
estimate_parameters on identical points. Each call runs in a fresh process and is stopped after
`--timeout` seconds ("> T" in the table).

    scripts/bench coincident [--room 270000] [--origin-rows 80000] [--cluster-room 100000]
                             [--clusters 20000] [--identical 3000000]
                             [--estimate-identical 40000] [--timeout 120]
                             [--cases room clusters identical estimate]
"""

import argparse
import multiprocessing as mp
import os
import time

import numpy as np
from harness import print_table, silenced
from room import room_scene


def identical_points(n):
    return np.full((n, 3), 0.5, np.float32)


def two_clusters(count):
    """`count` copies each of two points 0.5 * sqrt(0.03) apart, above the room's floor."""
    a = np.array([4.0, 3.0, 1.5], np.float32)
    b = a + np.array([0.5 * np.sqrt(0.03), 0.0, 0.0], np.float32)
    return np.concatenate([np.tile(a, (count, 1)), np.tile(b, (count, 1))])


def call_for(module, points):
    from vanto import brennic, features, pellor, subsampling, tamsel

    if module == "tamsel":
        return lambda: tamsel.segment_planar_regions(points)
    if module == "estimate_parameters":
        return lambda: tamsel.estimate_parameters(points, sample_size=20000)
    if module == "SeededGrower":
        return lambda: tamsel.SeededGrower(points).grow(0)
    if module == "pellor":
        return lambda: pellor.segment_planes(points)
    if module == "brennic":
        labels = (np.arange(len(points)) % 2).astype(np.int32)  # two regions
        return lambda: brennic.merge_planar_regions(points, labels)
    if module == "features":

        def call():
            index = features.compute_voxel_hash(points, 1 / 0.05)
            return features.compute_pcd_features(0.05, 0.05, points, index)

        return call
    if module == "subsampling":
        return lambda: subsampling.spatial_subsample_mask(points, 0.02)
    raise ValueError(module)


def worker(conn, module, scene, size, extra):
    if scene == "identical":
        points = identical_points(size)
    else:
        points = room_scene(size)[0]
        if extra and scene == "clusters":
            points = np.concatenate([points, two_clusters(extra)])
        elif extra:
            points = np.concatenate([points, np.zeros((extra, 3), np.float32)])
    call = call_for(module, points)
    start = time.perf_counter()
    silenced(call)
    conn.send(time.perf_counter() - start)


def timed(module, scene, size, extra, timeout):
    ctx = mp.get_context("spawn")
    parent, child = ctx.Pipe(duplex=False)
    proc = ctx.Process(target=worker, args=(child, module, scene, size, extra))
    proc.start()
    child.close()
    if parent.poll(timeout + 60):  # the scene itself takes a while to make
        seconds = parent.recv()
        proc.join()
        return seconds
    proc.kill()
    proc.join()
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--room", type=int, default=270_000)
    parser.add_argument("--origin-rows", type=int, default=80_000)
    parser.add_argument("--cluster-room", type=int, default=100_000)
    parser.add_argument("--clusters", type=int, default=20_000)
    parser.add_argument("--identical", type=int, default=3_000_000)
    parser.add_argument("--estimate-identical", type=int, default=40_000)
    parser.add_argument("--timeout", type=float, default=120.0)
    parser.add_argument("--cases", nargs="+",
                        default=["room", "clusters", "identical", "estimate"])
    args = parser.parse_args()
    rows = []

    def row(label, module, scene, size, extra=0):
        seconds = timed(module, scene, size, extra, args.timeout)
        shown = f"{seconds:.2f}" if seconds is not None else f"> {args.timeout:.0f}"
        rows.append({"case": label, "module": module, "seconds": shown})
        return seconds

    def against_clean_room(label, scene, size, extra):
        clean = row(f"room {size:,}", "tamsel", "room", size)
        dirty = row(label, "tamsel", scene, size, extra)
        if clean and dirty:
            rows.append({"case": "ratio", "module": "tamsel", "seconds": f"{dirty / clean:.2f}x"})

    if "room" in args.cases:
        against_clean_room(f"room + {args.origin_rows:,} rows of (0,0,0)", "room", args.room,
                           args.origin_rows)
    if "clusters" in args.cases:
        against_clean_room(f"room + two clusters of {args.clusters:,}", "clusters",
                           args.cluster_room, args.clusters)
    if "identical" in args.cases:
        for module in ("tamsel", "SeededGrower", "pellor", "brennic", "features", "subsampling",
                       "estimate_parameters"):
            row(f"{args.identical:,} identical points", module, "identical", args.identical)
    if "estimate" in args.cases:
        row(f"{args.estimate_identical:,} identical points", "estimate_parameters", "identical",
            args.estimate_identical)
    print(f"{os.cpu_count()} cores")
    print_table(rows, [("case", "cloud", "{}"), ("module", "call", "{}"),
                       ("seconds", "seconds", "{}")])


if __name__ == "__main__":
    main()
