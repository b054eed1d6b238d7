"""pellor against Open3D on the synthetic room: seconds, points per second, peak memory per point
and the accuracy of the planes found.

The peer runs what its users would write for the same job: radius normals at the neighbourhood
reach of pellor (its `epsilon` bounds the squared distance, so the reach is sqrt(epsilon)), then
`segment_plane` with the same distance threshold and iteration cap, called once per plane that
pellor found, each time on the points no earlier plane took.

    scripts/bench pellor [--sizes 250000 1000000 4000000] [--epsilon 0.01] [--iterations 5000]
"""

import argparse
import math
import os

import numpy as np
from harness import print_table, run_isolated
from room import room_scene


def run_pellor(points, params):
    from vanto import pellor

    labels, stats = pellor.segment_planes(points, params=params)
    return {"labels": labels, "planes": [(p["normal"], p["d"]) for p in stats["planes"]]}


def run_open3d(points, params, num_planes):
    import open3d as o3d

    o3d.utility.random.seed(params["seed"])
    eps = params["epsilon"]
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points.astype(np.float64)))
    cloud.estimate_normals(o3d.geometry.KDTreeSearchParamRadius(math.sqrt(eps)))
    labels = np.full(len(points), -1, np.int32)
    remaining = np.arange(len(points))
    planes = []
    for k in range(num_planes):
        if len(remaining) < 3:
            break
        model, inliers = cloud.segment_plane(eps, 3, params["max_iterations_per_plane"])
        inliers = np.asarray(inliers)
        if len(inliers) == 0:
            break
        labels[remaining[inliers]] = k
        remaining = np.delete(remaining, inliers)
        cloud = cloud.select_by_index(inliers, invert=True)
        scale = np.linalg.norm(model[:3])
        planes.append((tuple(model[:3] / scale), model[3] / scale))
    return {"labels": labels, "planes": planes}


def accuracy(result, plane_ids, true_planes):
    """Each true plane scored by its best found plane (of those drawn mostly from it, the one
    holding most of its points): angle and offset error, support (its points in that plane / its
    true count) and purity (the share of that plane's points that are its). A true plane with no
    such plane is not found; found planes that are no true plane's best are extra."""
    labels = result["labels"]
    num_true = len(true_planes)
    assigned = labels >= 0
    # overlap[k, t]: points of true plane t in found plane k.
    overlap = np.zeros((len(result["planes"]), num_true), np.int64)
    np.add.at(overlap, (labels[assigned], plane_ids[assigned]), 1)
    true_counts = np.bincount(plane_ids, minlength=num_true)
    angles, offsets, support, purity, best_planes = [], [], [], [], set()
    majority = overlap.argmax(axis=1)
    for t in range(num_true):
        drawn_from_t = np.where(majority == t, overlap[:, t], 0)
        if not drawn_from_t.any():
            continue
        k = int(np.argmax(drawn_from_t))
        best_planes.add(k)
        normal, d = result["planes"][k]
        true_normal, true_d = true_planes[t, :3], true_planes[t, 3]
        cosine = float(np.dot(normal, true_normal))
        angles.append(math.degrees(math.acos(min(1.0, abs(cosine)))))
        offsets.append(abs(math.copysign(1.0, cosine) * d - true_d))
        support.append(overlap[k, t] / true_counts[t])
        purity.append(overlap[k, t] / overlap[k].sum())
    row = {"planes": len(result["planes"]), "true_planes": f"{len(angles)}/{num_true}"}
    if angles:
        row.update(
            angle_mean=np.mean(angles),
            angle_max=np.max(angles),
            offset_mean=np.mean(offsets),
            offset_max=np.max(offsets),
            support=np.mean(support),
            support_min=np.min(support),
            purity=np.mean(purity),
            extra=len(result["planes"]) - len(best_planes),
        )
    return row


COLUMNS = [
    ("size", "points", "{:,}"),
    ("tool", "tool", "{}"),
    ("seconds", "seconds", "{:.2f}"),
    ("rate", "Mpts/s", "{:.3f}"),
    ("bytes_per_point", "peak B/pt", "{:.0f}"),
    ("planes", "planes", "{}"),
    ("true_planes", "true found", "{}"),
    ("extra", "extra", "{}"),
    ("angle_mean", "angle mean", "{:.4f}"),
    ("angle_max", "angle max", "{:.4f}"),
    ("offset_mean", "offset mean", "{:.5f}"),
    ("offset_max", "offset max", "{:.5f}"),
    ("support", "support", "{:.3f}"),
    ("support_min", "support min", "{:.3f}"),
    ("purity", "purity", "{:.4f}"),
    ("ratio", "peer/pellor", "{:.2f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[250_000, 1_000_000, 4_000_000])
    parser.add_argument("--epsilon", type=float, default=0.01)
    parser.add_argument("--iterations", type=int, default=5000)
    parser.add_argument("--no-peer", action="store_true", help="run pellor alone")
    args = parser.parse_args()
    params = {"epsilon": args.epsilon, "max_iterations_per_plane": args.iterations, "seed": 0}
    print(f"room scene, params {params}, {os.cpu_count()} cores (pellor uses one thread, the peer all)")
    print(
        "per true plane, the found plane holding most of its points: angle (degrees) and offset"
        " error, support (share of its points in it), purity (share of that plane's points that"
        " are its); extra = found planes that are no true plane's best"
    )
    rows = []
    for size in args.sizes:
        points, plane_ids, true_planes = room_scene(size)
        n = len(points)
        first = run_isolated(run_pellor, points, params)
        results = {"pellor": first}
        if not args.no_peer:
            results["open3d"] = run_isolated(run_open3d, points, params, len(first["planes"]))
        for tool, result in results.items():
            row = {"size": n, "tool": tool, "seconds": result["seconds"]}
            row["rate"] = n / result["seconds"] / 1e6
            row["bytes_per_point"] = result["extra_rss"] / n
            row.update(accuracy(result, plane_ids, true_planes))
            if tool != "pellor":
                row["ratio"] = result["seconds"] / first["seconds"]
            rows.append(row)
    print_table(rows, COLUMNS)


if __name__ == "__main__":
    main()
