"""Per-point eigen features of vanto.features against Open3D's radius normal estimation and
scipy's ball queries with numpy's eigh, on the synthetic room at several sizes.

Every case runs in a fresh process held to its thread count (OMP_NUM_THREADS and the CPU
affinity, which also binds peers that size their own thread pools), with the same radius, chosen
to give about --neighbours neighbours per point. Times cover the whole work from the float32
points: vanto builds its voxel hash, Open3D its KD-tree, scipy its cKDTree.

    scripts/bench features --sizes 250000 1000000 4000000
"""

import argparse
import itertools
import os
import resource
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

from harness import print_table, run_isolated

SAMPLE = 2000  # points whose results the peers compare


def _hold_to_threads(threads):
    os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:threads]))


def _cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


class _Timed:
    """Wall and CPU seconds of a block: `cores` tells how many cores the case really got on a
    busy machine."""

    def __enter__(self):
        self.start, self.cpu = time.perf_counter(), _cpu_seconds()
        return self

    def __exit__(self, *exc):
        self.work = time.perf_counter() - self.start
        self.cores = (_cpu_seconds() - self.cpu) / self.work

    def result(self, **extra):
        return dict(work=self.work, cores=self.cores, **extra)


def run_vanto(path, radius, threads):
    _hold_to_threads(threads)
    from vanto import features

    points = np.load(path)
    with _Timed() as timed:
        vh = features.compute_voxel_hash(points, 1.0 / radius)
        build = time.perf_counter() - timed.start
        values, normals = features.compute_pcd_features(radius, radius, points, vh)
    return timed.result(build=build, values=values[:SAMPLE], normals=normals[:SAMPLE])


def run_open3d(path, radius, threads):
    _hold_to_threads(threads)
    import open3d as o3d

    points = np.load(path)
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points.astype(np.float64)))
    with _Timed() as timed:
        cloud.estimate_normals(o3d.geometry.KDTreeSearchParamRadius(radius))
    return timed.result(normals=np.asarray(cloud.normals)[:SAMPLE])


def scatter_eigenvalues(points, centres, neighbour_lists):
    """Eigenvalues of sum (p_j - p)(p_j - p)^T over each centre's neighbours."""
    lengths = np.fromiter(map(len, neighbour_lists), dtype=np.int64, count=len(neighbour_lists))
    flat = np.fromiter(
        itertools.chain.from_iterable(neighbour_lists), dtype=np.int64, count=int(lengths.sum())
    )
    offsets = (points[flat] - np.repeat(points[centres], lengths, axis=0)).astype(np.float64)
    starts = np.concatenate([[0], np.cumsum(lengths)[:-1]])
    pairs = [(0, 0), (0, 1), (0, 2), (1, 1), (1, 2), (2, 2)]
    sums = [np.add.reduceat(offsets[:, a] * offsets[:, b], starts) for a, b in pairs]
    scatter = np.empty((len(centres), 3, 3))
    for (a, b), s in zip(pairs, sums):
        scatter[:, a, b] = scatter[:, b, a] = s
    return np.linalg.eigh(scatter)[0]


def run_scipy(path, radius, threads, chunk=200_000):
    _hold_to_threads(threads)
    from scipy.spatial import cKDTree

    points = np.load(path)
    with _Timed() as timed:
        tree = cKDTree(points)
        values = np.empty((len(points), 3))
        for begin in range(0, len(points), chunk):
            centres = np.arange(begin, min(begin + chunk, len(points)))
            lists = tree.query_ball_point(points[centres], radius, workers=-1)
            values[centres] = scatter_eigenvalues(points, centres, lists)
    return timed.result(values=values[:SAMPLE].astype(np.float32))


def calibrate_radius(points, neighbours, rng):
    """A radius with about `neighbours` points within it on average (the point included)."""
    from vanto import features

    sample = points[rng.choice(len(points), 400, replace=False)]
    radius = 0.05
    for _ in range(4):
        vh = features.compute_voxel_hash(points, 1.0 / radius)
        counts = [
            len(features.get_neighbor_inds_radius(radius, q, radius, vh, points)) for q in sample
        ]
        radius *= np.sqrt(neighbours / np.mean(counts))  # counts grow with the area on surfaces
    return float(radius), float(np.mean(counts))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[250_000, 1_000_000, 4_000_000])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, len(os.sched_getaffinity(0))])
    parser.add_argument("--neighbours", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--no-scipy", action="store_true", help="skip the scipy peer")
    parser.add_argument(
        "--repeat", type=int, default=1, help="runs per case, the fastest kept (a busy machine)"
    )
    args = parser.parse_args()
    # None of the timed work uses numpy's BLAS, whose idle threads, started when a case's
    # process imports numpy, would otherwise spin beside it; the children inherit this.
    os.environ["OPENBLAS_NUM_THREADS"] = "1"

    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
    from room import room_scene

    rows, checks = [], []
    with tempfile.TemporaryDirectory() as folder:
        for size in args.sizes:
            points, _, _ = room_scene(size, seed=args.seed)
            path = str(Path(folder) / f"room{size}.npy")
            np.save(path, points)
            radius, mean = calibrate_radius(points, args.neighbours, np.random.default_rng(1))
            print(f"{len(points)} points: radius {radius:.4f} gives {mean:.1f} neighbours")
            for threads in args.threads:
                env = {"OMP_NUM_THREADS": str(threads)}
                cases = [("vanto", run_vanto), ("open3d normals", run_open3d)]
                if threads == max(args.threads) and not args.no_scipy:
                    cases.append(("scipy ball+eigh", run_scipy))
                results = {}
                for name, target in cases:
                    runs = [
                        run_isolated(target, path, radius, threads, env=env)
                        for _ in range(args.repeat)
                    ]
                    r = results[name] = min(runs, key=lambda run: run["work"])
                    rows.append(
                        dict(
                            size=len(points),
                            peer=name,
                            threads=threads,
                            seconds=r["work"],
                            rate=len(points) / r["work"] / 1e6,
                            cores=r["cores"],
                            ratio=r["work"] / results["vanto"]["work"],
                            peak=r["peak_rss"] / 2**20,
                            extra=r["extra_rss"] / 2**20,
                            **({"build": r["build"]} if "build" in r else {}),
                        )
                    )
                checks.append((len(points), threads, results))

    print()
    print_table(
        rows,
        [
            ("size", "points", "{}"),
            ("peer", "peer", "{}"),
            ("threads", "threads", "{}"),
            ("seconds", "seconds", "{:.3f}"),
            ("build", "of which index", "{:.3f}"),
            ("rate", "Mpoints/s", "{:.2f}"),
            ("cores", "cores used", "{:.1f}"),
            ("ratio", "time / vanto", "{:.2f}"),
            ("peak", "peak MiB", "{:.0f}"),
            ("extra", "extra MiB", "{:.0f}"),
        ],
    )

    print()
    vanto = {(r["size"], r["threads"]): r["seconds"] for r in rows if r["peer"] == "vanto"}
    for size in sorted({s for s, _ in vanto}):
        base = vanto.get((size, min(args.threads)))
        scaling = ", ".join(
            f"{t} threads {base / vanto[(size, t)]:.2f}x"
            for t in args.threads
            if (size, t) in vanto
        )
        print(f"vanto scaling at {size} points (against {min(args.threads)} thread): {scaling}")

    print()
    for size, threads, results in checks:
        mine = results["vanto"]
        cos = np.abs(np.sum(mine["normals"] * results["open3d normals"]["normals"], axis=1))
        line = f"{size} points, {threads} threads: normals within 8 degrees of Open3D's: "
        line += f"{np.mean(cos > np.cos(np.radians(8))):.1%}"
        if "scipy ball+eigh" in results:
            theirs = results["scipy ball+eigh"]["values"]
            scale = np.maximum(theirs[:, 2:], 1e-12)
            line += f"; eigenvalues against scipy+eigh: max |diff| / max eigenvalue "
            line += f"{np.max(np.abs(mine['values'] - theirs) / scale):.1e}"
        print(line)


if __name__ == "__main__":
    main()
