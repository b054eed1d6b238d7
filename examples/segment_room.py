"""Builds a synthetic room and reports what vanto can do with it so far."""

import sys

from room import room_scene

from vanto import tamsel


def main(num_points=200_000):
    points, plane_ids, planes = room_scene(num_points)
    print(f"room scene: {len(points)} points on {len(planes)} true planes")
    progress = tamsel.Progress()
    progress.reset(len(planes))
    print(f"progress object ready: done {progress.done()} of {progress.total()}")


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:]))
