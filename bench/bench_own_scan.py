"""A user's own scan: what each module gives on the synthetic room at the origin, moved to
projected coordinates (500000, 5000000, 100) and handed in as it is, and moved there but with
the origin subtracted in float64 before the call; and what region growing gives on an aerial
tile (a 200 m ground plane at 0.5 m spacing with gabled roofs) with the default and the estimated
settings and with settings for that spacing. Counts, not times: they do not depend on the machine's load.

    .venv/bin/python bench/bench_own_scan.py [--size 400000] [--runs 5]

tamsel and pellor count the true planes that have a region of their own (as the example scores
them); features the share of points whose normal lies within 10 degrees of their true plane's;
subsampling the points kept and those of them that have an earlier kept point within
`min_distance` in the caller's coordinates. tamsel draws its seeds from the system's random
device, so its rows give the lowest and highest count over the runs.
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import print_table, silenced  # noqa: E402

OFFSET = np.array([500000.0, 5000000.0, 100.0])
MIN_DISTANCE = 0.05


def room_cases(size):
    """{case: (the points handed to the modules, float64 points in the caller's coordinates)}."""
    from room import room_scene

    points, plane_ids, planes = room_scene(size)
    moved = points.astype(np.float64) + OFFSET
    origin = moved.min(axis=0)
    cases = {"at the origin": (points, points.astype(np.float64)),
             "moved": (moved, moved),
             "moved, origin subtracted": (moved - origin, moved)}
    return cases, plane_ids, planes


def close_after_thinning(kept):
    """The kept points that have an earlier kept point within MIN_DISTANCE, counted in float64
    coordinates taken about their own minimum (where float32 is exact to about a micrometre)."""
    from vanto import subsampling

    local = kept - kept.min(axis=0)
    return int(np.count_nonzero(~subsampling.spatial_subsample_mask(local, MIN_DISTANCE)))


def room_rows(size, runs):
    from segment_room import score

    from vanto import features, pellor, subsampling, tamsel

    cases, plane_ids, planes = room_cases(size)
    num_planes = len(planes)
    rows = []
    for case, (points, caller) in cases.items():
        found = []
        for _ in range(runs):
            labels, stats = silenced(lambda: tamsel.segment_planar_regions(points))
            found.append(score(labels, stats["num_regions_post_merge"], plane_ids, num_planes)[0])
        labels, stats = silenced(lambda: pellor.segment_planes(points, params={"epsilon": 0.01}))
        pellor_found = score(labels, stats["num_planes"], plane_ids, num_planes)[0]
        index = features.compute_voxel_hash(points, 1.0 / 0.1)
        _, normals = features.compute_pcd_features(0.1, 0.1, points, index)
        agree = np.abs(np.sum(normals * planes[plane_ids, :3], axis=1)) > np.cos(np.radians(10))
        keep = subsampling.spatial_subsample_mask(points, MIN_DISTANCE)
        rows.append({"case": case, "tamsel": f"{min(found)}-{max(found)} of {num_planes}",
                     "pellor": f"{pellor_found} of {num_planes}",
                     "features": agree.mean(), "kept": int(keep.sum()),
                     "close": close_after_thinning(caller[keep])})
    return rows


def aerial_tile():
    """(float64 points at projected coordinates, part of each point: 0 the ground, 1 + 2k and
    2 + 2k the two halves of roof k): 160,000 points over 200 m x 200 m, 0.5 m apart, with 5 cm
    of noise, and four 16 m x 12 m gabled roofs 6 m up, pitched 20, 25, 30 and 35 degrees."""
    rng = np.random.default_rng(1)
    xy = rng.uniform(0.0, 200.0, (160_000, 2))
    z = rng.normal(0.0, 0.05, len(xy))
    part = np.zeros(len(xy), dtype=int)
    for k, (cx, cy, pitch) in enumerate([(40, 50, 20), (100, 60, 25), (150, 140, 30),
                                         (60, 150, 35)]):
        dx, dy = xy[:, 0] - cx, xy[:, 1] - cy
        roof = (np.abs(dx) < 8) & (np.abs(dy) < 6)
        z[roof] += 6 + (6 - np.abs(dy[roof])) * np.tan(np.radians(pitch))
        part[roof] = 1 + 2 * k + (dy[roof] > 0)
    return np.column_stack([xy + OFFSET[:2], z + OFFSET[2]]), part


def tile_summary(labels, num_regions, part):
    """(regions holding more than 100 ground points, the largest one's share of the ground,
    roof halves more than half in one region, roofs whose two halves are so in the same one)."""
    planar = (labels >= 0) & (labels < num_regions)
    counts = np.zeros((part.max() + 1, max(num_regions, 1)), dtype=np.int64)
    np.add.at(counts, (part[planar], labels[planar]), 1)
    sizes = np.bincount(part)
    region = counts.argmax(axis=1)
    whole = counts[np.arange(len(sizes)), region] > sizes / 2
    joined = sum(whole[h] and whole[h + 1] and region[h] == region[h + 1]
                 for h in range(1, len(sizes), 2))
    return (int(np.count_nonzero(counts[0] > 100)), counts[0].max() / sizes[0],
            int(whole[1:].sum()), int(joined))


TILE_SETTINGS = {"epsilon": 1.0, "epsilon_multiplier": 0.2, "epsilon_multiplier_average": 0.1,
                 "tau": 50, "alpha_deg": 15.0, "max_dist_from_cent": 1000.0}


def tile_rows(runs):
    from vanto import tamsel

    tile, part = aerial_tile()
    local = tile - tile.min(axis=0)
    epsilon, tau, alpha_deg, _ = tamsel.estimate_parameters(local)
    estimate = {"epsilon": epsilon, "tau": tau, "alpha_deg": alpha_deg}
    cases = {"defaults": {}, "estimate": estimate, "estimate, max_dist_from_cent 1000":
             dict(estimate, max_dist_from_cent=1000.0), "settings for 0.5 m": TILE_SETTINGS}
    rows = []
    for case, params in cases.items():
        for run in range(runs):
            labels, stats = silenced(lambda: tamsel.segment_planar_regions(local, params=params))
            ground, largest, halves, joined = tile_summary(
                labels, stats["num_regions_post_merge"], part)
            rows.append({"case": case, "run": run, "regions": stats["num_regions_post_merge"],
                         "labels": len(np.unique(labels)),
                         "ground": ground, "largest": largest, "halves": halves,
                         "joined": joined})
    return estimate, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=400_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    print(f"float32 steps at {OFFSET}: {np.spacing(OFFSET.astype(np.float32))}")
    print(f"\nthe room, {args.size:,} points (tamsel: lowest-highest of {args.runs} runs):")
    print_table(room_rows(args.size, args.runs), [
        ("case", "case", "{}"), ("tamsel", "tamsel planes", "{}"),
        ("pellor", "pellor planes", "{}"), ("features", "features normals right", "{:.0%}"),
        ("kept", f"subsampling kept ({MIN_DISTANCE})", "{:,}"),
        ("close", "of them too close", "{:,}"),
    ])
    estimate, rows = tile_rows(args.runs)
    print(f"\nthe aerial tile, the origin subtracted; estimate_parameters: {estimate}")
    print_table(rows, [
        ("case", "settings", "{}"), ("run", "run", "{}"), ("regions", "regions", "{}"),
        ("labels", "labels", "{:,}"),
        ("ground", "ground regions", "{}"), ("largest", "largest ground region", "{:.0%}"),
        ("halves", "roof halves in a region (of 8)", "{}"),
        ("joined", "roofs with both halves in one (of 4)", "{}"),
    ])


if __name__ == "__main__":
    main()
