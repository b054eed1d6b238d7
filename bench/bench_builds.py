"""Two builds of vanto side by side: the same calls on the same clouds, in fresh processes that
alternate between the builds, with each call's best time, the ratio of the times and whether the
outputs are identical (a digest of every output array and number).

A build is a git revision (built once into build/compare/<sha>, Release with symbols) or the
work tree (built into build/compare/worktree). tamsel draws its seeds from the system's random
device, so its labels differ from run to run; for it the table shows the region count and the
mean share of each true plane's points in its dominant region instead of a digest.

    scripts/bench builds [--baseline main] [--candidate worktree] [--sizes 1000000]
                         [--cases features pellor ...] [--duplicates 0] [--repeat 3]
                         [--threads N]

`pellor_scoring` times the scoring pass of pellor alone: N points, half on a plane and half
scattered, with normals, every triple scored and no plane accepted; its seconds are the
extraction time of 1,100 draws less that of 100, so that they read as milliseconds per triple.

`estimate_scan` proposes settings with the default sample of 50,000 points for a dense scan: the
room shrunk to 0.3 of its size, so that 460,000 points lie about 6 mm apart, as a scanner's do.

`--duplicates K` replaces K rows of each cloud by copies of a few points (clusters of 2, 100 and
10,000 copies, and the rest at the origin), for the coincident-point cases. `--threads N` sets
OMP_NUM_THREADS for the features cases.
"""

import argparse
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "examples"))

from harness import print_table, silenced  # noqa: E402

CASES = [
    "tamsel",
    "estimate",
    "estimate_scan",
    "seeded",
    "pellor",
    "pellor_provided",
    "pellor_scoring",
    "brennic",
    "features",
    "subsampling",
]


def build(revision):
    """The folder holding the `vanto` package of `revision` ("worktree" for the work tree)."""
    if revision == "worktree":
        source, folder = ROOT, ROOT / "build" / "compare" / "worktree"
    else:
        sha = subprocess.run(
            ["git", "-C", str(ROOT), "rev-parse", "--short", revision],
            check=True, capture_output=True, text=True,
        ).stdout.strip()
        folder = ROOT / "build" / "compare" / sha
        source = folder / "source"
        if not source.exists():
            subprocess.run(
                ["git", "-C", str(ROOT), "worktree", "add", "--detach", str(source), sha],
                check=True, capture_output=True,
            )
    binary = folder / "cmake"
    subprocess.run(
        ["cmake", "-S", str(source), "-B", str(binary), "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=RelWithDebInfo", f"-DPython_EXECUTABLE={sys.executable}"],
        check=True, capture_output=True,
    )
    subprocess.run(["cmake", "--build", str(binary)], check=True, capture_output=True)
    return binary / "python"


def with_duplicates(points, count, rng):
    """`points` with `count` rows replaced by clusters of coincident points."""
    if count == 0:
        return points
    points = points.copy()
    rows = rng.choice(len(points), count, replace=False)
    start = 0
    for size in (2, 100, 10_000):
        take = rows[start : start + min(size, count - start)]
        points[take] = points[take[0]] if len(take) else 0
        start += len(take)
    points[rows[start:]] = 0.0
    return points


def scene(size, duplicates):
    import numpy as np
    from room import room_scene

    points, plane_ids, planes = room_scene(size)
    points = with_duplicates(points, duplicates, np.random.default_rng(7))
    normals = planes[plane_ids, :3].astype(np.float32)
    return points, plane_ids, normals


def scan_scene(size, duplicates):
    """The room of `size` points shrunk to 0.3 of its size, a dense scan."""
    import numpy as np

    points, plane_ids, normals = scene(size, duplicates)
    return points * np.float32(0.3), plane_ids, normals


def scoring_scene(size):
    """`size` points in a 10 x 10 x 10 box, half of them on z = 0 (shuffled), normals (0, 0, 1)."""
    import numpy as np

    rng = np.random.default_rng(5)
    points = rng.uniform(0.0, 10.0, (size, 3))
    points[: size // 2, 2] = 0.0
    points = rng.permutation(points).astype(np.float32)
    return points, np.tile(np.float32([0, 0, 1]), (size, 1))


def digest(*values):
    """A digest of arrays, numbers and nested lists or dicts of them."""
    import numpy as np

    h = hashlib.sha1()

    def add(v):
        if isinstance(v, np.ndarray):
            h.update(str((v.dtype, v.shape)).encode())
            h.update(np.ascontiguousarray(v).tobytes())
        elif isinstance(v, dict):
            for k in sorted(v):
                if k not in ("elapsed_seconds", "estimate_seconds"):
                    h.update(k.encode())
                    add(v[k])
        elif isinstance(v, (list, tuple)):
            for item in v:
                add(item)
        else:
            h.update(repr(v).encode())

    for v in values:
        add(v)
    return h.hexdigest()[:12]


def run_case(case, size, duplicates, repeat):
    """Runs one case `repeat` times in this process; its best seconds and its output summary."""
    import time

    import numpy as np
    from vanto import brennic, features, pellor, subsampling, tamsel

    measure = None  # seconds of a call from its result; its wall time when None
    if case == "pellor_scoring":
        points, normals = scoring_scene(size)
    elif case == "estimate_scan":
        points, plane_ids, normals = scan_scene(size, duplicates)
    else:
        points, plane_ids, normals = scene(size, duplicates)
    if case == "tamsel":
        call = lambda: tamsel.segment_planar_regions(points)  # noqa: E731
    elif case == "estimate":
        call = lambda: tamsel.estimate_parameters(points, sample_size=20000, seed=1)  # noqa: E731
    elif case == "estimate_scan":
        call = lambda: tamsel.estimate_parameters(points)  # noqa: E731
    elif case == "seeded":
        grower = tamsel.SeededGrower(points)
        seeds = np.random.default_rng(3).choice(len(points), 20, replace=False)
        call = lambda: [grower.grow(int(s)) for s in seeds]  # noqa: E731
    elif case == "pellor":
        call = lambda: pellor.segment_planes(points, params={"epsilon": 0.01})  # noqa: E731
    elif case == "pellor_provided":
        call = lambda: pellor.segment_planes(  # noqa: E731
            points, normals, "use_provided", params={"epsilon": 0.01}
        )
    elif case == "pellor_scoring":
        # A NaN normal threshold lets every triple through to scoring; with min_points = N no
        # plane is accepted, so each call makes exactly its cap of draws.
        def call():
            return [
                pellor.segment_planes(points, normals, "use_provided", params={
                    "epsilon": 0.01, "normal_threshold_deg": float("nan"), "min_points": size,
                    "max_iterations_per_plane": draws,
                })
                for draws in (1100, 100)
            ]

        def measure(result):
            return result[0][1]["elapsed_seconds"] - result[1][1]["elapsed_seconds"]

    elif case == "brennic":
        # Tiles of 0.5 x 0.5 x 0.5 within each true plane: a label field to merge back.
        cells = np.floor(points / 0.5).astype(np.int64)
        tiles = np.unique(np.c_[plane_ids, cells], axis=0, return_inverse=True)[1].ravel()
        labels = tiles.astype(np.int32)
        call = lambda: brennic.merge_planar_regions(points, labels)  # noqa: E731
    elif case == "features":

        def call():
            index = features.compute_voxel_hash(points, 1.0 / 0.05)
            return features.compute_pcd_features(0.05, 0.05, points, index)

    elif case == "subsampling":
        call = lambda: subsampling.spatial_subsample_mask(points, 0.02)  # noqa: E731
    else:
        raise ValueError(case)
    best, result = float("inf"), None
    for _ in range(repeat):
        start = time.perf_counter()
        result = silenced(call)
        seconds = time.perf_counter() - start
        best = min(best, measure(result) if measure else seconds)
    if case == "tamsel":
        labels, stats = result
        regions = stats["num_regions_post_merge"]
        # The share of each true plane's points in the region holding most of them.
        shares = [
            np.bincount(labels[(plane_ids == t) & (labels >= 0)]).max(initial=0)
            / max(np.count_nonzero(plane_ids == t), 1)
            for t in range(plane_ids.max() + 1)
        ]
        summary = f"{regions} regions, mean plane share {np.mean(shares):.3f}"
    else:
        summary = digest(result)
    return {"seconds": best, "summary": summary}


def in_build(folder, case, size, duplicates, repeat, threads):
    env = dict(os.environ, PYTHONPATH=str(folder))
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    args = json.dumps([case, size, duplicates, repeat])
    out = subprocess.run(
        [sys.executable, __file__, "--worker", args],
        check=True, capture_output=True, text=True, env=env,
    ).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--baseline", default="main")
    parser.add_argument("--candidate", default="worktree")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000_000])
    parser.add_argument("--cases", nargs="+", default=CASES, choices=CASES)
    parser.add_argument("--duplicates", type=int, default=0)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2, help="alternations of the two builds")
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        print(json.dumps(run_case(*json.loads(args.worker))))
        return
    folders = {"baseline": build(args.baseline), "candidate": build(args.candidate)}
    rows = []
    for size in args.sizes:
        for case in args.cases:
            best = {"baseline": float("inf"), "candidate": float("inf")}
            summary = {}
            for _ in range(args.rounds):
                for name, folder in folders.items():
                    r = in_build(folder, case, size, args.duplicates, args.repeat, args.threads)
                    best[name] = min(best[name], r["seconds"])
                    summary[name] = r["summary"]
            same = summary["baseline"] == summary["candidate"]
            rows.append({
                "case": case, "size": size, "base": best["baseline"], "cand": best["candidate"],
                "ratio": best["baseline"] / best["candidate"],
                "outputs": "identical" if same else f"{summary['baseline']} | {summary['candidate']}",
            })
    print(f"baseline {args.baseline}, candidate {args.candidate}, duplicates {args.duplicates}")
    print_table(rows, [
        ("case", "case", "{}"), ("size", "points", "{:,}"), ("base", "baseline s", "{:.3f}"),
        ("cand", "candidate s", "{:.3f}"), ("ratio", "speed-up", "{:.2f}x"),
        ("outputs", "outputs", "{}"),
    ])


if __name__ == "__main__":
    main()
