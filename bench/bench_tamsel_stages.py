"""Where segment_planar_regions spends its time and memory, for two builds side by side.

Each call runs on the room scene of bench_builds (default settings) in a fresh process, the two
builds alternating; `--density D` scales the room's floor plan to D points per square unit
instead, as bench_tamsel does, so that the searches see the same neighbourhoods at every size. The call's standard output is read line by line as it is written, and each
stage line is timed on arrival, so the table splits the call into: the point copy and tree
build (call start to the first stage line), chunk planning (to the stage-2 line), the chunk
workers (to the last stage-3 line; the first chunk's finish is shown too), the reconciliation
(to the stage-5 line) and the global leftover reassignment with the result copy (to the stage-6
line). Peak memory is the process's resident high-water mark during the call minus the
resident size just before it, per input point.

    scripts/bench tamsel_stages [--baseline 0ef86f4] [--candidate worktree]
                                [--sizes 1000000 4000000] [--rounds 2] [--density D]
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "examples"))

from bench_builds import build  # noqa: E402
from harness import measure, print_table  # noqa: E402


def timed_call(call):
    """Runs call() with the process's standard output caught; (result, [(seconds, line)])."""
    read_end, write_end = os.pipe()
    saved = os.dup(1)
    lines = []
    start = time.perf_counter()

    def reader():
        with os.fdopen(read_end) as stream:
            for line in stream:
                lines.append((time.perf_counter() - start, line.strip()))

    thread = threading.Thread(target=reader)
    thread.start()
    os.dup2(write_end, 1)
    os.close(write_end)
    try:
        start = time.perf_counter()
        result = call()
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        thread.join()
    return result, lines


def run_case(size, density):
    import numpy as np
    from room import room_scene
    from vanto import tamsel

    if density:
        from bench_tamsel import room_for

        points, plane_ids, _, _ = room_for(size, density)
    else:
        points, plane_ids, _ = room_scene(size)
    (result, lines), seconds, extra = measure(
        lambda: timed_call(lambda: tamsel.segment_planar_regions(points))
    )
    labels, stats = result

    def at(prefix, last=False):
        hits = [t for t, line in lines if line.startswith("[tamsel] Stage " + prefix)]
        return hits[-1] if last else hits[0]

    shares = [
        np.bincount(labels[(plane_ids == t) & (labels >= 0)]).max(initial=0)
        / max(np.count_nonzero(plane_ids == t), 1)
        for t in range(plane_ids.max() + 1)
    ]
    return {
        "seconds": seconds,
        "tree": at("1/6"),
        "plan": at("2/6") - at("1/6"),
        "first": at("3/6") - at("2/6"),
        "workers": at("3/6", last=True) - at("2/6"),
        "reconcile": at("5/6") - at("3/6", last=True),
        "leftovers": at("6/6") - at("5/6"),
        "chunks": stats["num_chunks"],
        "regions": stats["num_regions_post_merge"],
        "share": float(np.mean(shares)),
        "bytes": extra / size,
    }


def in_build(folder, size, density):
    env = dict(os.environ, PYTHONPATH=str(folder))
    out = subprocess.run(
        [sys.executable, __file__, "--worker", str(size), "--density", str(density)],
        check=True, capture_output=True, text=True, env=env,
    ).stdout
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--baseline", default="0ef86f4")
    parser.add_argument("--candidate", default="worktree")
    parser.add_argument("--sizes", type=int, nargs="+", default=[1_000_000, 4_000_000])
    parser.add_argument("--rounds", type=int, default=2, help="alternations of the two builds")
    parser.add_argument("--density", type=float, default=0.0)
    parser.add_argument("--worker", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        print(json.dumps(run_case(args.worker, args.density)))
        return
    folders = {"base": build(args.baseline), "cand": build(args.candidate)}
    rows = []
    for size in args.sizes:
        best = {}
        for _ in range(args.rounds):
            for name, folder in folders.items():
                r = in_build(folder, size, args.density)
                rows.append(dict(r, build=name, size=size))
                if name not in best or r["seconds"] < best[name]:
                    best[name] = r["seconds"]
        print(f"{size:,} points: best {best['base']:.3f} s -> {best['cand']:.3f} s, "
              f"speed-up {best['base'] / best['cand']:.2f}x")
    print(f"base {args.baseline}, cand {args.candidate}; stage seconds, peak bytes per point")
    print_table(rows, [
        ("build", "build", "{}"), ("size", "points", "{:,}"), ("seconds", "call s", "{:.3f}"),
        ("tree", "copy+tree", "{:.3f}"), ("plan", "plan", "{:.3f}"),
        ("first", "1st chunk", "{:.3f}"), ("workers", "workers", "{:.3f}"),
        ("reconcile", "reconcile", "{:.3f}"), ("leftovers", "leftovers", "{:.3f}"),
        ("chunks", "chunks", "{}"), ("regions", "regions", "{}"), ("share", "share", "{:.3f}"),
        ("bytes", "B/point", "{:.0f}"),
    ])


if __name__ == "__main__":
    main()
