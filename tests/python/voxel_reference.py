"""Brute-force reference of the voxel index and its radius query, written with numpy."""

import numpy as np

CELL_LIMIT = 2**62


def cell_coordinates(scaled):
    """floor of float64 values as int64 cell coordinates: NaN gives 0, the rest saturates."""
    floored = np.floor(np.asarray(scaled, dtype=np.float64))
    floored = np.where(np.isnan(floored), 0.0, np.clip(floored, -CELL_LIMIT, CELL_LIMIT))
    return floored.astype(np.int64)


def index_cells(points, inv_s):
    """(N,3) cells of float32 points at a float32 inverse cell size, the products in float64."""
    points = np.asarray(points, dtype=np.float32).astype(np.float64)
    with np.errstate(invalid="ignore"):  # inf x 0
        return cell_coordinates(points * np.float64(np.float32(inv_s)))


def radius_neighbours(points, inv_s, query, radius, voxel_size):
    """Ids of the points within `radius` of `query`, in the order of a scan of the query's box
    of cells (x, then y, then z, ascending ids within a cell); the points must lie in a scanned
    cell of the index and have a float64 squared distance at most radius x radius in float32.
    The box is cut from the index's own grid, at the float32 `inv_s`."""
    points = np.asarray(points, dtype=np.float32)
    q = np.asarray(query, dtype=np.float32).reshape(3).astype(np.float64)
    r, s = np.float32(radius), np.float32(voxel_size)
    if not (r > 0 and s > 0) or np.isnan(q).any() or len(points) == 0:
        return np.zeros(0, dtype=np.uint32)
    cells = index_cells(points, inv_s)
    # Infinite queries and radii make NaN and infinite intermediates, which the rules cover.
    with np.errstate(invalid="ignore", over="ignore"):
        r2 = np.float64(r * r)  # the float32 product, rounded
        inv = np.float64(np.float32(inv_s))
        lo = cell_coordinates((q - np.float64(r)) * inv)
        hi = cell_coordinates((q + np.float64(r)) * inv)
        d = points.astype(np.float64) - q
        d2 = (d[:, 0] ** 2 + d[:, 1] ** 2) + d[:, 2] ** 2
        keep = np.all((cells >= lo) & (cells <= hi), axis=1) & (d2 <= r2)
    ids = np.flatnonzero(keep)
    order = np.lexsort((ids, cells[ids, 2], cells[ids, 1], cells[ids, 0]))
    return ids[order].astype(np.uint32)


def within_radius(points, query, radius):
    """Ascending ids of all float32 points whose float64 squared distance to `query` is at most
    radius x radius in float32, by a look at every point."""
    d = np.asarray(points, dtype=np.float32).astype(np.float64)
    d -= np.asarray(query, dtype=np.float32).astype(np.float64)
    r = np.float32(radius)
    return np.flatnonzero((d[:, 0] ** 2 + d[:, 1] ** 2) + d[:, 2] ** 2 <= np.float64(r * r))


def scatter_matrix(points, i, neighbours):
    """sum (p_j - p_i)(p_j - p_i)^T over the neighbours, offsets in float32, sums in float64."""
    points = np.asarray(points, dtype=np.float32)
    offsets = (points[neighbours] - points[i]).astype(np.float64)
    return offsets.T @ offsets
