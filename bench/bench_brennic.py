"""Merging an over-segmented room back into its planes: vanto.brennic against scipy + numpy.

Each true plane of the synthetic room is cut into tiles of about half a metre, every tile with a
random label of its own; a good merge gives back exactly the true planes. The peer is how one would
do it without vanto: scipy's cKDTree.query_pairs for the touching point pairs, numpy for the
region planes and the merge test, and a union-find in Python, with the same rules and settings.
The radius shrinks with the density so that every size sees about 40 neighbours per point.

    scripts/bench brennic [--sizes 250000 1000000 4000000]
"""

import argparse
import sys
import tempfile
from pathlib import Path

import numpy as np
from harness import measure, print_table, run_isolated
from room import room_scene
from scipy.spatial import cKDTree

from vanto import brennic

TILE = 0.5  # metres
PARAMS = {
    "min_contact_points": 5,
    "planarity_threshold": 0.6,
    "normal_angle_deg": 10.0,
    "plane_distance_threshold": 0.03,
    "min_region_size": 20,
}


def neighbor_radius(num_points):
    return 0.05 * (1_000_000 / num_points) ** 0.5


def tiled_room(num_points, seed=0):
    """(points, tile labels, true plane ids): each plane cut into whole tiles of about TILE."""
    points, plane_ids, planes = room_scene(num_points, seed=seed)
    rng = np.random.default_rng(seed + 1)
    normal_axis = np.argmax(np.abs(planes[:, :3]), axis=1)
    keys = np.zeros((len(points), 3), dtype=np.int64)
    keys[:, 0] = plane_ids
    for plane, axis in enumerate(normal_axis):
        members = plane_ids == plane
        in_plane = points[members][:, [a for a in range(3) if a != axis]].astype(np.float64)
        rel = in_plane - in_plane.min(axis=0)
        extent = rel.max(axis=0)
        count = np.maximum(np.round(extent / TILE), 1)
        keys[members, 1:] = np.minimum(np.floor(rel / (extent / count)), count - 1)
    _, tiles = np.unique(keys, axis=0, return_inverse=True)
    tiles = tiles.ravel()
    values = rng.choice(2**31 - 1, size=tiles.max() + 1, replace=False).astype(np.int32)
    return points, values[tiles], plane_ids


def peer_merge(points, labels, radius, p):
    """The same merge written with scipy and numpy: labels by first appearance, -1 for none."""
    n = len(points)
    labelled = labels >= 0
    _, idx = np.unique(labels[labelled], return_inverse=True)
    num_regions = idx.max() + 1 if len(idx) else 0
    region = np.full(n, -1, dtype=np.int32)
    region[labelled] = idx

    # Region planes: centroid and covariance per region, then a batched eigen solve.
    pts = points[labelled].astype(np.float64)
    count = np.bincount(idx, minlength=num_regions)
    centroid = np.stack([np.bincount(idx, pts[:, a], num_regions) for a in range(3)], 1)
    centroid /= count[:, None]
    d = pts - centroid[idx]
    cov = np.empty((num_regions, 3, 3))
    for a in range(3):
        for b in range(a, 3):
            cov[:, a, b] = cov[:, b, a] = np.bincount(idx, d[:, a] * d[:, b], num_regions) / count
    evals, evecs = np.linalg.eigh(cov)
    normal = evecs[:, :, 0]
    total = evals.sum(axis=1)
    planarity = np.where(total > 1e-8, 1 - evals[:, 0] / np.where(total > 1e-8, total, 1), 0)
    planarity = np.maximum(planarity, 0)
    valid = np.isfinite(normal).all(axis=1) & np.isfinite(planarity)

    # Contacts: every close pair of points of two different regions counts twice. The tree is
    # built without median splits, which scipy documents as the faster build.
    tree = cKDTree(points, balanced_tree=False, compact_nodes=False)
    pairs = tree.query_pairs(radius, output_type="ndarray")
    ra, rb = region[pairs].T
    touching = (ra >= 0) & (rb >= 0) & (ra != rb)
    ra, rb = ra[touching].astype(np.int64), rb[touching].astype(np.int64)
    keys, contacts = np.unique(np.minimum(ra, rb) * num_regions + np.maximum(ra, rb),
                               return_counts=True)
    a, b = keys // num_regions, keys % num_regions

    ok = 2 * contacts >= p["min_contact_points"]
    ok &= valid[a] & valid[b]
    ok &= (count[a] >= p["min_region_size"]) & (count[b] >= p["min_region_size"])
    ok &= (planarity[a] >= p["planarity_threshold"]) & (planarity[b] >= p["planarity_threshold"])
    cosine = np.minimum(np.abs((normal[a] * normal[b]).sum(axis=1)), 1.0)
    ok &= np.degrees(np.arccos(cosine)) <= p["normal_angle_deg"]
    offset = centroid[b] - centroid[a]
    ok &= np.abs((offset * normal[a]).sum(axis=1)) <= p["plane_distance_threshold"]
    ok &= np.abs((offset * normal[b]).sum(axis=1)) <= p["plane_distance_threshold"]

    parent = list(range(num_regions))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for x, y in zip(a[ok].tolist(), b[ok].tolist()):
        rx, ry = find(x), find(y)
        if rx != ry:
            parent[ry] = rx
    roots = np.array([find(x) for x in range(num_regions)], dtype=np.int64)

    point_root = roots[idx]
    groups, first = np.unique(point_root, return_index=True)
    compact = np.empty(len(groups), dtype=np.int32)
    compact[np.argsort(first)] = np.arange(len(groups), dtype=np.int32)
    out = np.full(n, -1, dtype=np.int32)
    out[labelled] = compact[np.searchsorted(groups, point_root)]
    return out


def same_partition(a, b):
    pairs = np.unique(np.column_stack([a, b]), axis=0)
    return len(pairs) == len(np.unique(a)) == len(np.unique(b))


def case(impl, folder, num_points):
    points = np.load(Path(folder) / "points.npy")
    labels = np.load(Path(folder) / "labels.npy")
    planes = np.load(Path(folder) / "planes.npy")
    radius = neighbor_radius(num_points)
    if impl == "vanto":
        params = dict(PARAMS, neighbor_radius=radius)
        merged, seconds, extra = measure(
            lambda: brennic.merge_planar_regions(points, labels, params)[0]
        )
    else:
        merged, seconds, extra = measure(lambda: peer_merge(points, labels, radius, PARAMS))
    np.save(Path(folder) / f"merged_{impl}.npy", merged)
    return {
        "merge_seconds": seconds,
        "merge_rss": extra,
        "regions": len(np.unique(merged[merged >= 0])),
        "recovered": same_partition(merged, planes),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[250_000, 1_000_000, 4_000_000])
    args = parser.parse_args()

    rows = []
    for size in args.sizes:
        with tempfile.TemporaryDirectory() as folder:
            points, labels, planes = tiled_room(size)
            np.save(Path(folder) / "points.npy", points)
            np.save(Path(folder) / "labels.npy", labels)
            np.save(Path(folder) / "planes.npy", planes)
            tiles = len(np.unique(labels))
            del points, labels, planes
            results = {impl: run_isolated(case, impl, folder, size) for impl in ("vanto", "peer")}
            same = np.array_equal(*(np.load(Path(folder) / f"merged_{i}.npy") for i in results))
        for impl, r in results.items():
            rows.append(
                dict(
                    r,
                    impl=impl,
                    points=size,
                    tiles=tiles,
                    radius=neighbor_radius(size),
                    rate=size / r["merge_seconds"],
                    mb=r["merge_rss"] / 2**20,
                    ratio=results["peer"]["merge_seconds"] / r["merge_seconds"],
                    same="yes" if same else "NO",
                )
            )
    print_table(
        rows,
        [
            ("points", "points", "{:,}"),
            ("impl", "impl", "{}"),
            ("tiles", "tiles", "{}"),
            ("radius", "radius", "{:.4f}"),
            ("merge_seconds", "seconds", "{:.3f}"),
            ("rate", "points/s", "{:,.0f}"),
            ("mb", "extra MB", "{:,.0f}"),
            ("regions", "regions", "{}"),
            ("recovered", "planes recovered", "{}"),
            ("ratio", "x faster than peer", "{:.1f}"),
            ("same", "same labels", "{}"),
        ],
    )


if __name__ == "__main__":
    sys.exit(main())
