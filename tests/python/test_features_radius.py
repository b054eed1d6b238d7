import numpy as np
import pytest

from synthetic import FAR_PATCH_CASES, far_patch
from vanto import features
from voxel_reference import radius_neighbours, within_radius


def query(points, inv_s, q, radius, voxel_size):
    vh = features.compute_voxel_hash(points, inv_s)
    found = features.get_neighbor_inds_radius(radius, q, voxel_size, vh, points)
    assert found.dtype == np.uint32 and found.ndim == 1
    return found.tolist()


@pytest.mark.parametrize(
    "points, inv_s, q, radius, voxel_size, expected",
    [
        # The point at exactly the radius is kept (d2 = r2).
        ([[0, 0, 0], [0.25, 0, 0], [0.5, 0, 0], [1, 0, 0]], 2.0, [0, 0, 0], 0.5, 0.5, [0, 1, 2]),
        ([[0, 0, 0], [0.25, 0, 0], [0.5, 0, 0], [1, 0, 0]], 2.0, [0, 0, 0], 0.4999, 0.5, [0, 1]),
        # The bound is 0.6 x 0.6 rounded to a float, below the square of the float 0.6.
        ([[0, 0, 0], [0.6, 0, 0]], 1.0, [0, 0, 0], 0.6, 1.0, [0]),
        # Cell order, not id order.
        ([[1.25, 0, 0], [0.25, 0, 0]], 1.0, [0.75, 0, 0], 0.5, 1.0, [1, 0]),
    ],
)
def test_examples(points, inv_s, q, radius, voxel_size, expected):
    points = np.asarray(points, dtype=np.float32)
    assert query(points, inv_s, q, radius, voxel_size) == expected
    assert radius_neighbours(points, inv_s, q, radius, voxel_size).tolist() == expected


@pytest.mark.parametrize(
    "radius, voxel_size",
    [
        (0.05, 0.2),  # 2 cells or fewer per axis
        (0.15, 0.2),
        (0.2, 0.2),
        (0.55, 0.2),  # a box of more cells than the index holds: its own cells are walked
        (3.0, 0.2),
        (float("inf"), 0.2),
        (0.3, 1e-30),  # a box far beyond any real grid
    ],
)
def test_matches_brute_force_in_scan_order(rng, radius, voxel_size):
    points = rng.uniform(0.0, 1.0, size=(1500, 3)).astype(np.float32)
    points[:100] = np.round(points[:100] * 5) / 5  # on cell faces
    points[100] = [np.nan, 0.5, 0.5]
    points[101] = [np.inf, 0.5, 0.5]
    inv_s = 1.0 / voxel_size
    vh = features.compute_voxel_hash(points, inv_s)
    queries = np.concatenate([points[100:102], points[:40], rng.uniform(-0.2, 1.2, size=(40, 3))])
    for q in queries:
        expected = radius_neighbours(points, inv_s, q, radius, voxel_size)
        found = features.get_neighbor_inds_radius(radius, q, voxel_size, vh, points)
        np.testing.assert_array_equal(found, expected)


@pytest.mark.parametrize("offset, radius", FAR_PATCH_CASES)
def test_far_from_the_origin_every_neighbour_is_found(rng, offset, radius):
    points = far_patch(rng, offset)
    vh = features.compute_voxel_hash(points, 1 / radius)
    for q in points[::10]:
        found = features.get_neighbor_inds_radius(radius, q, radius, vh, points)
        np.testing.assert_array_equal(np.sort(found), within_radius(points, q, radius))
        in_scan_order = radius_neighbours(points, 1 / radius, q, radius, radius)
        np.testing.assert_array_equal(found, in_scan_order)


@pytest.mark.parametrize(
    "radius, q, voxel_size",
    [
        (0.0, [0.5, 0.5, 0.5], 0.2),
        (-0.3, [0.5, 0.5, 0.5], 0.2),
        (0.3, [0.5, 0.5, 0.5], 0.0),
        (0.3, [0.5, 0.5, 0.5], -0.2),
        (float("nan"), [0.5, 0.5, 0.5], 0.2),
        (0.3, [0.5, 0.5, 0.5], float("nan")),
        (0.3, [0.5, float("nan"), 0.5], 0.2),
        (float("inf"), [0.5, float("nan"), 0.5], 0.2),
    ],
)
def test_degenerate_queries_find_nothing(rng, radius, q, voxel_size):
    points = rng.uniform(0.0, 1.0, size=(300, 3)).astype(np.float32)
    vh = features.compute_voxel_hash(points, 5.0)
    found = features.get_neighbor_inds_radius(radius, q, voxel_size, vh, points)
    assert found.dtype == np.uint32 and found.shape == (0,)
    for empty in (features.VoxelHash(), features.compute_voxel_hash(points[:0], 5.0)):
        assert features.get_neighbor_inds_radius(0.3, q, 0.2, empty, points).shape == (0,)


def test_query_shapes_agree_and_arrays_are_not_written(rng):
    points = rng.uniform(0.0, 1.0, size=(300, 3)).astype(np.float32)
    before = points.copy()
    vh = features.compute_voxel_hash(points, 5.0)
    q = np.array([0.5, 0.4, 0.6], dtype=np.float32)
    results = [
        features.get_neighbor_inds_radius(0.25, given, 0.2, vh, points).tolist()
        for given in (q, q.reshape(1, 3), q.tolist(), q.astype(np.float64))
    ]
    assert results[0] and all(r == results[0] for r in results)
    np.testing.assert_array_equal(points, before)
