"""A synthetic indoor scene: a room (floor, ceiling, four walls) with boxes standing on the floor.

Every point carries the id of the true plane it was sampled from, and every true plane is known by
its unit normal n and offset d (n . p + d = 0), so segmentations can be scored against it.
"""

import numpy as np

# The boxes on the floor: (x0, y0, size x, size y, height).
BOXES = [(1.0, 1.0, 1.2, 0.8, 0.75), (5.0, 3.5, 1.5, 1.0, 1.1), (3.0, 4.6, 0.6, 0.6, 0.45)]


# Axis-aligned rectangles: (axis of the normal, offset along it, (lo, hi) of the two other axes).
def _room_rectangles(width, depth, height, boxes):
    rects = [
        (2, 0.0, (0.0, width), (0.0, depth)),  # floor
        (2, height, (0.0, width), (0.0, depth)),  # ceiling
        (1, 0.0, (0.0, width), (0.0, height)),  # walls
        (1, depth, (0.0, width), (0.0, height)),
        (0, 0.0, (0.0, depth), (0.0, height)),
        (0, width, (0.0, depth), (0.0, height)),
    ]
    for x0, y0, sx, sy, sz in boxes:
        rects += [
            (2, sz, (x0, x0 + sx), (y0, y0 + sy)),  # top
            (1, y0, (x0, x0 + sx), (0.0, sz)),
            (1, y0 + sy, (x0, x0 + sx), (0.0, sz)),
            (0, x0, (y0, y0 + sy), (0.0, sz)),
            (0, x0 + sx, (y0, y0 + sy), (0.0, sz)),
        ]
    return rects


def scanned_area(width=8.0, depth=6.0, height=3.0):
    """The total area of the room's rectangles, over which room_scene spreads its points."""
    rects = _room_rectangles(width, depth, height, BOXES)
    return sum((a[1] - a[0]) * (b[1] - b[0]) for _, _, a, b in rects)


def room_scene(num_points, seed=0, noise=0.002, width=8.0, depth=6.0, height=3.0):
    """About `num_points` points on the room's planes, shuffled.

    Returns (points, plane_ids, planes): float32 (N,3) points, int32 (N,) true plane ids and a
    (P,4) array of the true planes (nx, ny, nz, d).
    """
    rng = np.random.default_rng(seed)
    rects = _room_rectangles(width, depth, height, BOXES)
    areas = np.array([(a[1] - a[0]) * (b[1] - b[0]) for _, _, a, b in rects])
    counts = np.maximum((areas / areas.sum() * num_points).astype(int), 1)
    chunks, ids, planes = [], [], []
    for k, ((axis, offset, span_a, span_b), count) in enumerate(zip(rects, counts)):
        others = [a for a in range(3) if a != axis]
        pts = np.empty((count, 3))
        pts[:, axis] = offset + rng.normal(0.0, noise, count)
        pts[:, others[0]] = rng.uniform(*span_a, count)
        pts[:, others[1]] = rng.uniform(*span_b, count)
        normal = np.zeros(3)
        normal[axis] = 1.0
        chunks.append(pts)
        ids.append(np.full(count, k, dtype=np.int32))
        planes.append([*normal, -offset])
    points = np.concatenate(chunks)
    plane_ids = np.concatenate(ids)
    order = rng.permutation(len(points))
    return points[order].astype(np.float32), plane_ids[order], np.array(planes)


def room_at_density(num_points, density, seed=0):
    """The room scene with its floor plan scaled so that it holds `density` points per square
    unit (the walls stay 3 high, the boxes as they are), but never smaller than the 8 x 6 room.

    Returns room_scene's (points, plane_ids, planes) and the room's width and depth.
    """
    target = num_points / density
    lo = hi = 1.0
    while scanned_area(8.0 * hi, 6.0 * hi) < target:
        lo, hi = hi, 2.0 * hi
    for _ in range(50):  # bisection on the scale of the floor plan
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if scanned_area(8.0 * mid, 6.0 * mid) < target else (lo, mid)
    width, depth = 8.0 * hi, 6.0 * hi
    return (*room_scene(num_points, seed, width=width, depth=depth), width, depth)
