"""tamsel against Open3D's planar patch detection on the synthetic room: seconds, points per
second, peak memory per point, the parallel speed-up, and how well the regions cover the true
planes.

The scene keeps one scan density at every size: the room's floor plan grows with the number of
points (the walls stay 3 high, the boxes stay as they are), so every size sees the same
neighbourhoods and a cost that grows linearly shows as a flat cost per point. `--fixed-room`
keeps the 8 x 6 x 3 room instead, so that the density grows with the size.

tamsel runs with its defaults except `epsilon` (`--epsilon`; it bounds the squared distance of
the searches, so the default 0.03 reaches 0.17, and it is the length of the component cells, so
it must not fall far below the point spacing) and the chunk size (`--chunk-points`, one thread
per chunk). "tamsel 1 chunk" is the same call with chunking={"enabled": False}: the speed-up is
its time over the chunked time.

The peer runs what its users would write: normals from the 30 nearest neighbours (the default of
estimate_normals), then detect_planar_patches with its defaults except `min_num_points`, set to
tamsel's `tau` (its default 0 means 0.1 % of the cloud, which drops the box faces). Its time is
both steps, the conversion to its point cloud included. Each patch is an oriented box around a
plane; a point belongs to the patch whose box holds it, to the one with the nearest plane when
several boxes hold it, and to none when no box does.

Coverage, per true plane: the share of its points in its dominant region (the one holding most of
them), into how many regions it was split (regions holding more than 1 % of its points), and,
since a region can take points of other planes too, the purity of the dominant region (the share
of its points that are the plane's) and its intersection over union with the plane.
Points of a plane in other regions are counted as "elsewhere"; "at edges" is the part of those
that lies within the normal reach (sqrt(epsilon)) of a point of another true plane: the edge
strips, whose normals lean towards the other plane.

    scripts/bench tamsel [--sizes 250000 1000000 4000000] [--density 1300] [--fixed-room]
                         [--epsilon 0.03] [--chunk-points 62500] [--repeat 3] [--no-peer]
                         [--no-serial]
"""

import argparse
import math
import os

import numpy as np
from harness import print_table, run_isolated
from room import room_at_density, room_scene, scanned_area
from scipy.spatial import cKDTree

SPLIT_SHARE = 0.01  # a region holding more than this share of a true plane counts as a piece
OPEN3D_KNN = 30


def run_tamsel(points, params, chunking):
    from vanto import tamsel

    # The stage lines go to the process's standard output; keep them out of the table.
    saved = os.dup(1)
    with open(os.devnull, "w") as devnull:
        os.dup2(devnull.fileno(), 1)
    try:
        labels, stats = tamsel.segment_planar_regions(points, params=params, chunking=chunking)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    return {"labels": labels, "chunks": stats["num_chunks"]}


def run_open3d(points, min_num_points):
    import time

    import open3d as o3d

    start = time.perf_counter()
    cloud = o3d.geometry.PointCloud(o3d.utility.Vector3dVector(points.astype(np.float64)))
    cloud.estimate_normals(o3d.geometry.KDTreeSearchParamKNN(OPEN3D_KNN))
    normals_seconds = time.perf_counter() - start
    boxes = cloud.detect_planar_patches(
        min_num_points=min_num_points,
        search_param=o3d.geometry.KDTreeSearchParamKNN(OPEN3D_KNN),
    )
    return {
        "normals_seconds": normals_seconds,
        "boxes": [(np.asarray(b.center), np.asarray(b.R), np.asarray(b.extent)) for b in boxes],
    }


def patch_labels(points, boxes):
    """Each point's patch: the one whose oriented box holds it, the nearest plane (through the
    box centre, normal the box's third axis) among several; -1 when no box holds it."""
    points = points.astype(np.float64)
    labels = np.full(len(points), -1, np.int32)
    nearest = np.full(len(points), np.inf)
    for k, (center, rotation, extent) in enumerate(boxes):
        local = (points - center) @ rotation
        inside = np.all(np.abs(local) <= 0.5 * extent, axis=1)
        distance = np.abs(local[:, 2])
        better = inside & (distance < nearest)
        labels[better] = k
        nearest[better] = distance[better]
    return labels


class Truth:
    """The true planes of a scene, with a search tree over each plane's points."""

    def __init__(self, points, plane_ids):
        self.points = points
        self.plane_ids = plane_ids
        self.num_planes = int(plane_ids.max()) + 1
        self.members = [np.flatnonzero(plane_ids == t) for t in range(self.num_planes)]
        self.trees = [cKDTree(points[m]) for m in self.members]

    def near_other_plane(self, t, ids, reach):
        """Which of the points `ids` (all of plane t) lie within `reach` of another plane."""
        near = np.zeros(len(ids), bool)
        for u, tree in enumerate(self.trees):
            if u != t and len(ids):
                distance, _ = tree.query(self.points[ids], distance_upper_bound=reach)
                near |= np.isfinite(distance)
        return near


def coverage(labels, truth, reach):
    region_sizes = np.bincount(labels[labels >= 0])
    shares, purities, overlaps, splits, elsewhere, at_edges = [], [], [], [], [], []
    dominant_points = 0
    for t, members in enumerate(truth.members):
        own = labels[members]
        assigned = own >= 0
        dominant, inside = -1, 0
        if assigned.any():
            ids, counts = np.unique(own[assigned], return_counts=True)
            dominant, inside = ids[np.argmax(counts)], counts.max()
            splits.append(int(np.sum(counts > SPLIT_SHARE * len(members))))
            purities.append(inside / region_sizes[dominant])
            overlaps.append(inside / (len(members) + region_sizes[dominant] - inside))
        else:
            splits.append(0)
            purities.append(0.0)
            overlaps.append(0.0)
        shares.append(inside / len(members))
        dominant_points += inside
        other = members[assigned & (own != dominant)]
        elsewhere.append(len(other) / len(members))
        if len(other):
            at_edges.append(truth.near_other_plane(t, other, reach).mean())
    return {
        "regions": np.count_nonzero(region_sizes),
        "share_mean": np.mean(shares),
        "share_min": np.min(shares),
        "share_points": dominant_points / len(labels),
        "purity_mean": np.mean(purities),
        "iou_mean": np.mean(overlaps),
        "splits_mean": np.mean(splits),
        "splits_max": np.max(splits),
        "elsewhere": np.mean(elsewhere),
        "at_edges": np.mean(at_edges) if at_edges else 0.0,
        "unassigned": np.mean(labels < 0),
    }


def tamsel_labels(result):
    return result["labels"]


def repeated(count, target, *target_args):
    """`count` runs of target(*target_args), each in a fresh process."""
    return [run_isolated(target, *target_args) for _ in range(count)]


def summarise(runs, n, truth, reach, labels_of):
    """One table row from repeated runs: median seconds with their range, the other figures as
    medians over the runs."""
    seconds = sorted(r["seconds"] for r in runs)
    row = {
        "seconds": float(np.median(seconds)),
        "range": f"{seconds[0]:.2f}-{seconds[-1]:.2f}",
        "bytes_per_point": float(np.median([r["extra_rss"] for r in runs])) / n,
    }
    row["rate"] = n / row["seconds"] / 1e6
    figures = [coverage(labels_of(r), truth, reach) for r in runs]
    for key in figures[0]:
        row[key] = float(np.median([f[key] for f in figures]))
    return row


COLUMNS = [
    ("size", "points", "{:,}"),
    ("tool", "tool", "{}"),
    ("seconds", "seconds", "{:.2f}"),
    ("range", "range", "{}"),
    ("rate", "Mpts/s", "{:.3f}"),
    ("bytes_per_point", "peak B/pt", "{:.0f}"),
    ("speedup", "speed-up", "{:.2f}"),
    ("regions", "regions", "{:.0f}"),
    ("share_mean", "share mean", "{:.3f}"),
    ("share_min", "share min", "{:.3f}"),
    ("share_points", "share pts", "{:.3f}"),
    ("purity_mean", "purity", "{:.3f}"),
    ("iou_mean", "IoU", "{:.3f}"),
    ("splits_mean", "pieces mean", "{:.2f}"),
    ("splits_max", "pieces max", "{:.0f}"),
    ("elsewhere", "elsewhere", "{:.3f}"),
    ("at_edges", "at edges", "{:.2f}"),
    ("unassigned", "unassigned", "{:.4f}"),
    ("ratio", "time/tamsel", "{:.2f}"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[250_000, 1_000_000, 4_000_000])
    parser.add_argument("--density", type=float, default=1300.0, help="points per square unit")
    parser.add_argument("--fixed-room", action="store_true", help="keep the 8 x 6 x 3 room")
    parser.add_argument("--epsilon", type=float, default=0.03)
    parser.add_argument("--chunk-points", type=int, default=62_500)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-peer", action="store_true", help="run tamsel alone")
    parser.add_argument("--no-serial", action="store_true", help="skip the single-chunk runs")
    args = parser.parse_args()

    params = {"epsilon": args.epsilon}
    tau = 80  # tamsel's default minimum region size
    chunked = {"target_points_per_chunk": args.chunk_points}
    reach = math.sqrt(args.epsilon)
    scene = "8 x 6 x 3 room" if args.fixed_room else f"room at {args.density:g} points per m^2"
    print(f"{scene}; {os.cpu_count()} cores")
    print(f"tamsel: params {params}, chunking {chunked} (one thread per chunk)")
    print(
        f"open3d: estimate_normals(KNN {OPEN3D_KNN}), detect_planar_patches(min_num_points={tau},"
        " otherwise defaults); patch of a point = the box holding it, nearest plane on overlaps"
    )
    print(
        f"per true plane: share of its points in its dominant region, pieces = regions holding"
        f" more than {SPLIT_SHARE:.0%} of it; share pts = points in their plane's dominant region"
        f" over all points; purity = share of the dominant region's points that are the plane's,"
        f" IoU = dominant region and plane intersected over their union (means over the planes);"
        f" elsewhere = mean share in other regions, at edges = the part of those"
        f" within {reach:.3f} of another plane; medians of {args.repeat} runs"
    )
    rows, per_point = [], {}
    for size in args.sizes:
        if args.fixed_room:
            points, plane_ids, _ = room_scene(size)
            width, depth = 8.0, 6.0
        else:
            points, plane_ids, _, width, depth = room_at_density(size, args.density)
        n = len(points)
        density = n / scanned_area(width, depth)
        print(f"{n:,} points: room {width:.2f} x {depth:.2f} x 3, {density:.0f} points per m^2")
        truth = Truth(points, plane_ids)

        chunked_runs = repeated(args.repeat, run_tamsel, points, params, chunked)
        first = summarise(chunked_runs, n, truth, reach, tamsel_labels)
        first.update(size=n, tool=f"tamsel {chunked_runs[0]['chunks']} chunks")
        rows.append(first)
        per_point.setdefault("tamsel chunked", []).append(first["seconds"] / n)
        if not args.no_serial:
            serial_runs = repeated(args.repeat, run_tamsel, points, params, {"enabled": False})
            serial = summarise(serial_runs, n, truth, reach, tamsel_labels)
            serial.update(size=n, tool="tamsel 1 chunk")
            first["speedup"] = serial["seconds"] / first["seconds"]
            rows.append(serial)
            per_point.setdefault("tamsel 1 chunk", []).append(serial["seconds"] / n)
        if not args.no_peer:
            peer_runs = repeated(args.repeat, run_open3d, points, tau)
            peer = summarise(peer_runs, n, truth, reach, lambda r: patch_labels(points, r["boxes"]))
            normals = np.median([r["normals_seconds"] for r in peer_runs])
            peer.update(size=n, tool=f"open3d ({normals:.2f} s normals)")
            peer["ratio"] = peer["seconds"] / first["seconds"]
            rows.append(peer)
            per_point.setdefault("open3d", []).append(peer["seconds"] / n)
    print_table(rows, COLUMNS)
    for tool, costs in per_point.items():
        growth = ", ".join(f"{c / costs[0]:.2f}" for c in costs)
        print(f"{tool}: seconds per point relative to the first size: {growth}")


if __name__ == "__main__":
    main()
