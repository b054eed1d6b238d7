"""How many planes pellor finds in a scene of many planes, by `max_iterations_per_plane`.

The search ends at the first plane that falls short of `min_points`: its best sample after the
cap of draws, or the largest connected part of that sample's inliers. Once only small planes are
left, each a small share p of the points not yet taken, a draw lands all three points on one of
them with a chance of about p³, and the cap decides whether that happens before the search gives
up. The table gives, per cap, the planes found, how many of the room's true planes have a plane
of their own (scored as in bench_pellor.py), the points left unassigned and the seconds (pellor
runs on one thread). Each run is a fresh process.

The room is the example's 8 x 6 x 3 room, or with `--density` the room of bench_tamsel.py, whose
floor plan grows so that it holds that many points per square unit while the boxes keep their
size: the larger the room, the smaller the boxes' share of the points.

    .venv/bin/python bench/bench_pellor_planes.py [--size 1000000] [--density 1300]
                                                  [--epsilon 0.01] [--caps 5000 20000 50000]
                                                  [--min-points 100]

Run it with the build to measure on the path (the installed package, or PYTHONPATH).
"""

import argparse
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bench_pellor import accuracy, run_pellor  # noqa: E402
from harness import print_table, run_isolated, silenced  # noqa: E402


def quiet_pellor(points, params):
    return silenced(lambda: run_pellor(points, params))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=1_000_000)
    parser.add_argument("--density", type=float, help="points per square unit")
    parser.add_argument("--epsilon", type=float, default=0.01)
    parser.add_argument("--caps", type=int, nargs="+", default=[5000, 20000, 50000])
    parser.add_argument("--min-points", type=int, default=100)
    args = parser.parse_args()
    from room import room_at_density, room_scene

    if args.density:
        points, plane_ids, true_planes, width, depth = room_at_density(args.size, args.density)
    else:
        points, plane_ids, true_planes = room_scene(args.size)
        width, depth = 8.0, 6.0
    print(f"room of {width:.1f} x {depth:.1f} x 3: {len(points):,} points on "
          f"{len(true_planes)} true planes; epsilon {args.epsilon}, "
          f"min_points {args.min_points}, seed 0")
    rows = []
    for cap in args.caps:
        params = {"epsilon": args.epsilon, "max_iterations_per_plane": cap,
                  "min_points": args.min_points, "seed": 0}
        result = run_isolated(quiet_pellor, points, params)
        row = {"cap": cap, "seconds": result["seconds"]}
        row["unassigned"] = int((result["labels"] < 0).sum())
        row.update(accuracy(result, plane_ids, true_planes))
        rows.append(row)
    print_table(rows, [
        ("cap", "max_iterations_per_plane", "{}"), ("planes", "planes", "{}"),
        ("true_planes", "true planes found", "{}"), ("unassigned", "unassigned", "{:,}"),
        ("seconds", "seconds", "{:.2f}"),
    ])


if __name__ == "__main__":
    main()
