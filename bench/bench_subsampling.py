"""Minimum-distance subsampling against Open3D's voxel down-sampling and a scipy greedy reference.

Each case runs in a fresh process on the synthetic room scene (shuffled points): vanto's
spatial_subsample_mask, Open3D's voxel_down_sample with voxels of edge min_distance (a simpler
operation, the speed users are used to), and the same greedy mask from scipy's cKDTree (one ball
query per kept point, so only on sizes up to --kdtree-max). Times and peak memory are those of
the operation alone, after its input is loaded.

    scripts/bench subsampling --sizes 1000000 4000000 16000000 --min-distances 0.05 0.02
"""

import argparse
import tempfile
import time
from pathlib import Path

import numpy as np
from harness import measure, print_table, run_isolated
from room import room_scene

ONE_THREAD = {"OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1"}


def run_vanto(path, min_distance):
    from vanto import subsampling

    points = np.load(path)
    mask, seconds, extra = measure(
        lambda: subsampling.spatial_subsample_mask(points, min_distance)
    )
    np.save(Path(path).with_suffix(".mask.npy"), mask)
    return {"op_seconds": seconds, "op_bytes": extra, "kept": int(mask.sum())}


def run_open3d(path, min_distance):
    import open3d as o3d

    points = np.load(path)
    start = time.perf_counter()
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points.astype(np.float64)))
    convert = time.perf_counter() - start
    down, seconds, extra = measure(lambda: cloud.voxel_down_sample(min_distance))
    return {"op_seconds": seconds, "op_bytes": extra, "kept": len(down.points),
            "convert_seconds": convert}


def run_kdtree(path, min_distance):
    from scipy.spatial import cKDTree

    points = np.load(path)

    def greedy():
        shifted = (points - points.min(axis=0)).astype(np.float64)
        d = np.float32(min_distance)
        radius = float(np.sqrt(np.float64(d * d)))
        tree = cKDTree(shifted)
        keep = np.ones(len(points), dtype=bool)
        for j in range(len(points)):
            if keep[j]:
                keep[tree.query_ball_point(shifted[j], radius)] = False
                keep[j] = True
        return keep

    keep, seconds, extra = measure(greedy)
    mask = np.load(Path(path).with_suffix(".mask.npy"))
    return {"op_seconds": seconds, "op_bytes": extra, "kept": int(keep.sum()),
            "differ": int((keep != mask).sum())}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000_000, 4_000_000, 16_000_000])
    parser.add_argument("--min-distances", type=float, nargs="+", default=[0.05, 0.02])
    parser.add_argument("--kdtree-max", type=int, default=1_000_000,
                        help="largest size on which the cKDTree reference runs")
    args = parser.parse_args()

    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for size in args.sizes:
            path = str(Path(folder) / f"room_{size}.npy")
            np.save(path, room_scene(size, seed=0)[0])
            for d in args.min_distances:
                row = {"points": size, "d": d}
                ours = run_isolated(run_vanto, path, d, env=ONE_THREAD)
                peer = run_isolated(run_open3d, path, d, env=ONE_THREAD)
                row.update(
                    kept=ours["kept"], s=ours["op_seconds"], mpts=size / ours["op_seconds"] / 1e6,
                    mb=ours["op_bytes"] / 2**20, o3d_voxels=peer["kept"], o3d_s=peer["op_seconds"],
                    o3d_mpts=size / peer["op_seconds"] / 1e6, o3d_mb=peer["op_bytes"] / 2**20,
                    o3d_convert_s=peer["convert_seconds"],
                    ratio=peer["op_seconds"] / ours["op_seconds"],
                )
                if size <= args.kdtree_max:
                    tree = run_isolated(run_kdtree, path, d, env=ONE_THREAD)
                    row.update(kd_s=tree["op_seconds"], kd_ratio=tree["op_seconds"] / row["s"],
                               kd_differ=tree["differ"])
                rows.append(row)
                print(f"done: {size} points, d={d}", flush=True)

    print_table(rows, [
        ("points", "points", "{:,}"),
        ("d", "min_distance", "{:g}"),
        ("kept", "kept", "{:,}"),
        ("s", "vanto s", "{:.3f}"),
        ("mpts", "Mpts/s", "{:.1f}"),
        ("mb", "peak MB", "{:.0f}"),
        ("o3d_voxels", "o3d voxels", "{:,}"),
        ("o3d_s", "o3d s", "{:.3f}"),
        ("o3d_mpts", "o3d Mpts/s", "{:.1f}"),
        ("o3d_mb", "o3d peak MB", "{:.0f}"),
        ("o3d_convert_s", "o3d convert s", "{:.3f}"),
        ("ratio", "o3d/vanto", "{:.2f}"),
        ("kd_s", "cKDTree s", "{:.2f}"),
        ("kd_ratio", "cKDTree/vanto", "{:.0f}"),
        ("kd_differ", "masks differ", "{:d}"),
    ])


if __name__ == "__main__":
    main()
