import re

import numpy as np
import pytest

from synthetic import box_cloud, plane_patch
from vanto import subsampling

mask_of = subsampling.spatial_subsample_mask

NOT_POSITIVE = "min_distance must be > 0"
TOO_SMALL = "min_distance is too small: 1 / min_distance overflows a 32-bit float"
BAD_SHAPE = "coords must be a (N,3) float array"


def shifted_points(coords):
    """float32 points minus the smallest finite value of each axis, widened to float64."""
    pts = np.asarray(coords, dtype=np.float32)
    offset = np.where(np.isfinite(pts), pts, np.float32(np.inf)).min(axis=0)
    with np.errstate(invalid="ignore"):
        return (pts - offset).astype(np.float64)


def squared_distances(shifted, j, rows):
    diff = shifted[rows] - shifted[j]
    return (diff[..., 0] ** 2 + diff[..., 1] ** 2) + diff[..., 2] ** 2


def squared_limit(min_distance):
    d = np.float32(min_distance)
    return np.float64(d * d)


def greedy_reference(coords, min_distance):
    """Brute-force greedy thinning in point order, no grid: a kept point strikes out every later
    point within min_distance; points with a coordinate that is not finite are kept and strike
    out nothing."""
    shifted = shifted_points(coords)
    finite = np.isfinite(shifted).all(axis=1)
    d2 = squared_limit(min_distance)
    keep = np.ones(len(shifted), dtype=bool)
    for j in np.flatnonzero(finite):
        if keep[j]:
            later = np.arange(j + 1, len(shifted))
            keep[later] &= ~(finite[later] & (squared_distances(shifted, j, later) <= d2))
    return keep


def lattice(step, count, rng):
    axis = np.arange(count) * step
    grid = np.stack(np.meshgrid(axis, axis, axis, indexing="ij"), axis=-1).reshape(-1, 3)
    return grid[rng.permutation(len(grid))]


def duplicated(rng):
    distinct = rng.uniform(0.0, 2.0, (300, 3))
    return distinct[rng.integers(0, len(distinct), 2000)]


def far_apart_copies(rng):
    # Two clouds 2^21 cells apart along x: beyond the grid's widest field, so their cells share
    # codes.
    near = rng.uniform(0.0, 1.0, (1000, 3))
    far = rng.uniform(0.0, 1.0, (1000, 3)) + [2**21 * 0.1, 0.0, 0.0]
    both = np.concatenate([near, far])
    return both[rng.permutation(len(both))]


CLOUDS = {
    "uniform": (lambda rng: rng.uniform(-2.0, 3.0, (2000, 3)), 0.3),
    "dense": (lambda rng: rng.uniform(0.0, 1.0, (3000, 3)), 0.05),
    "duplicates": (duplicated, 0.2),
    # Every point on a cell boundary, axis neighbours exactly min_distance apart.
    "lattice_on_boundaries": (lambda rng: lattice(0.25, 9, rng), 0.25),
    "lattice_half_cells": (lambda rng: lattice(0.125, 9, rng), 0.25),
    "plane": (lambda rng: plane_patch(rng, (1, 2, 3), (1, 1, 0), (0, 1, 1), 1.5, 1.0, 0.02)[0],
              0.07),
    "far_from_origin": (lambda rng: rng.uniform(-1000.5, -999.5, (2000, 3)), 0.1),
    "cells_sharing_codes": (far_apart_copies, 0.1),
}


@pytest.mark.parametrize("name", CLOUDS)
def test_mask_matches_brute_force_greedy(name, rng):
    make, min_distance = CLOUDS[name]
    coords = make(rng)
    mask = mask_of(coords, min_distance)
    assert mask.dtype == np.bool_ and mask.shape == (len(coords),)
    np.testing.assert_array_equal(mask, greedy_reference(coords, min_distance))
    assert 0 < mask.sum() < len(coords)


def test_kept_points_are_apart_and_dropped_points_covered(rng):
    coords, _, _ = box_cloud(rng, spacing=0.015)
    min_distance = 0.05
    mask = mask_of(coords, min_distance)
    shifted = shifted_points(coords)
    d2 = squared_limit(min_distance)
    kept = np.flatnonzero(mask)
    for j in kept:
        assert not (squared_distances(shifted, j, kept[kept > j]) <= d2).any()
    for i in np.flatnonzero(~mask):
        earlier = kept[kept < i]
        assert (squared_distances(shifted, i, earlier) <= d2).any()


@pytest.mark.parametrize(
    "coords, min_distance, expected",
    [
        ([[1.0, 2.0, 3.0]], 0.5, [True]),
        ([[1.0, 2.0, 3.0], [1.0, 2.0, 3.0]], 0.5, [True, False]),
        ([[0.0, 0.0, 0.0], [0.5, 0.0, 0.0]], 0.5, [True, False]),
        ([[0.0, 0.0, 0.0], [0.6, 0.0, 0.0], [1.2, 0.0, 0.0]], 1.0, [True, False, True]),
        ([[0.6, 0.0, 0.0], [0.0, 0.0, 0.0], [1.2, 0.0, 0.0]], 1.0, [True, False, False]),
        ([[-3.0, -2.0, -1.0], [-3.0, -2.0, -0.5], [-3.0, -2.0, 0.25]], 0.5, [True, False, True]),
    ],
    ids=["single", "identical", "exactly_d_apart", "chain", "chain_reordered", "negative"],
)
def test_small_clouds(coords, min_distance, expected):
    np.testing.assert_array_equal(mask_of(np.array(coords), min_distance), expected)


def test_translation_by_an_exact_offset_keeps_the_mask(rng):
    coords = rng.integers(0, 64, (1000, 3)) / 64.0
    np.testing.assert_array_equal(mask_of(coords - 8.0, 0.1), mask_of(coords, 0.1))


def test_span_of_four_cells_per_axis():
    # With min_distance 0.1 (inverse 10, product with it just above 1), the reach of a point at
    # 0.5 spans cells 3 to 6 on each axis: 64 cells, more than one batch of lookups.
    p = 0.5
    coords = np.array(
        [[p, p, p], [p, p, p], [0.55, p, p], [0.45, p, p], [p, 0.45, 0.55], [p, p, 0.6001],
         [0.0, 0.0, 0.0]]
    )
    expected = [True, False, False, False, False, True, True]
    np.testing.assert_array_equal(greedy_reference(coords, 0.1), expected)
    np.testing.assert_array_equal(mask_of(coords, 0.1), expected)


@pytest.mark.parametrize(
    "row, axis, value",
    [(0, 0, np.nan), (0, 2, np.nan), (7, 1, -np.inf), (0, 0, -np.inf), (11, 2, np.inf)],
)
def test_non_finite_point_is_kept_and_the_rest_thinned(rng, row, axis, value):
    coords = rng.uniform(0.0, 1.0, (600, 3)).astype(np.float32)
    coords[row, axis] = value
    mask = mask_of(coords, 0.1)
    assert mask[row]
    rest = np.delete(coords, row, axis=0)
    np.testing.assert_array_equal(np.delete(mask, row), mask_of(rest, 0.1))
    assert mask.sum() < len(coords) // 2


def test_only_non_finite_points_are_all_kept():
    coords = np.array([[np.nan, 0.0, 0.0], [np.inf, 1.0, 1.0], [np.nan, 0.0, 0.0]])
    np.testing.assert_array_equal(mask_of(coords, 1.0), [True, True, True])


def test_infinite_min_distance_keeps_the_first_finite_point():
    coords = np.array([
        [np.nan, 0.0, 0.0], [5.0, 5.0, 5.0], [1e30, -1e30, 0.0], [np.inf, 0.0, 0.0], [5.0, 5.0, 5.0]
    ])
    expected = [True, True, False, True, False]
    np.testing.assert_array_equal(mask_of(coords, np.inf), expected)
    np.testing.assert_array_equal(greedy_reference(coords, np.inf), expected)


def test_min_distance_with_an_infinite_inverse_is_refused():
    with pytest.raises(RuntimeError, match=re.escape(TOO_SMALL)):
        mask_of(np.array([[0.0, 0.0, 0.0]]), 1e-39)


# Far rows on one axis or on all three (-1), against a cloud thinned to 0.5: at least 2e20
# cells from it, beyond the range of a cell coordinate.
FAR_VALUES = [-3.4e38, -1e20, 1e20, 3.4e38]
FAR_AXES = [0, 1, 2, -1]


def far_row(cloud_row, axis, value):
    row = cloud_row.copy()
    row[slice(None) if axis < 0 else axis] = value
    return row


def with_rows(cloud, positions, rows):
    """The cloud with `rows` inserted so that they stand at `positions` of the result."""
    coords = cloud
    for position, row in sorted(zip(positions, rows, strict=True)):
        coords = np.insert(coords, position, row, axis=0)
    return coords


@pytest.fixture(scope="module")
def wide_cloud():
    return np.random.default_rng(7).uniform(-5.0, 5.0, (20_000, 3)).astype(np.float32)


@pytest.mark.parametrize("value", FAR_VALUES)
@pytest.mark.parametrize("position", [0, 10_000, 20_000], ids=["first", "middle", "last"])
@pytest.mark.parametrize("axis", FAR_AXES, ids=["x", "y", "z", "all"])
def test_far_row_is_kept_and_the_others_thinned_as_without_it(wide_cloud, value, position, axis):
    coords = with_rows(wide_cloud, [position], [far_row(wide_cloud[0], axis, value)])
    mask = mask_of(coords, 0.5)
    assert mask[position]
    expected = mask_of(wide_cloud, 0.5)
    np.testing.assert_array_equal(np.delete(mask, position), expected)
    assert expected.sum() < len(wide_cloud) // 4


def test_several_far_rows_are_kept_and_the_others_thinned_as_without_them(wide_cloud):
    far = [far_row(wide_cloud[5], 0, -3.4e38), far_row(wide_cloud[9], 1, 1e20),
           far_row(wide_cloud[9], 2, -1e20), far_row(wide_cloud[0], -1, 3.4e38),
           far_row(wide_cloud[5], 0, -3.4e38), [np.nan, 1e20, 0.0]]
    positions = [0, 3, 7_000, 12_345, 15_000, 20_005]
    coords = with_rows(wide_cloud, positions, far)
    mask = mask_of(coords, 0.5)
    # The copy of the first far row is within reach of it; the row with a NaN is in no cell.
    np.testing.assert_array_equal(mask[positions], [True, True, True, True, False, True])
    np.testing.assert_array_equal(np.delete(mask, positions), mask_of(wide_cloud, 0.5))


def test_far_apart_clusters_match_brute_force_each(rng):
    # Clusters apart by far more than 2^62 cells of 3e-20: each is thinned on a grid shifted by
    # its own minimum, as the brute force thins it alone.
    tiny = rng.uniform(0.0, 1e-19, (300, 3)).astype(np.float32)
    clusters = [tiny, tiny + np.float32([0.0, 1.0, 0.0]), tiny + np.float32([-2.0, 0.0, 3.0]),
                far_row(tiny[0], -1, 1e20)[None]]
    label = rng.permutation(np.repeat(np.arange(4), [300, 300, 300, 1]))
    coords = np.empty((len(label), 3), np.float32)
    expected = np.empty(len(label), bool)
    for k, cluster in enumerate(clusters):
        coords[label == k] = cluster
        expected[label == k] = greedy_reference(cluster, 3e-20)
    np.testing.assert_array_equal(mask_of(coords, 3e-20), expected)
    assert 0 < expected[label == 0].sum() < 300 and expected[label == 1].sum() < 300


def test_spread_too_wide_for_the_cells_keeps_each_distinct_point(rng):
    coords = rng.uniform(-3e38, 3e38, (20_000, 3)).astype(np.float32)
    coords[1::7] = coords[::7][: len(coords[1::7])]  # copies just after their originals
    expected = np.zeros(len(coords), bool)
    expected[np.unique(coords, axis=0, return_index=True)[1]] = True
    np.testing.assert_array_equal(mask_of(coords, 1.0), expected)


@pytest.mark.parametrize(
    "coords, min_distance, expected",
    [
        ([[1.0, 1.0, 1.0], [1.0, 1.0, 1.0]], 1e-20, [True, False]),
        ([[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]], 1e-15, [True, False, True]),
        # 1e20 cells across, more than a cell coordinate holds
        ([[0.0, 0.0, 0.0], [1.0, 1.0, 1.0], [0.0, 0.0, 0.0], [1.0, 1.0, 1.0]], 1e-20,
         [True, True, False, False]),
        ([[0.0, 0.0, 0.0], [3e38, 0.0, 0.0], [3e38, 0.0, 0.0]], 1.0, [True, True, False]),
    ],
)
def test_tiny_min_distance(coords, min_distance, expected):
    np.testing.assert_array_equal(mask_of(np.array(coords), min_distance), expected)


@pytest.mark.parametrize(
    "coords",
    [np.zeros(6), np.zeros((5, 4)), np.zeros((5, 3, 1)), np.float64(1.0), [1.0, 2.0, 3.0]],
    ids=["flat", "four_columns", "three_dims", "scalar", "flat_list"],
)
@pytest.mark.parametrize("min_distance", [0.5, 0.0])
def test_shape_is_checked_before_min_distance(coords, min_distance):
    with pytest.raises(RuntimeError, match=re.escape(BAD_SHAPE)):
        mask_of(coords, min_distance)


@pytest.mark.parametrize("rows", [0, 4])
@pytest.mark.parametrize("min_distance", [0.0, -1.0, np.nan, -np.inf, 1e-50])
def test_min_distance_must_be_positive(rows, min_distance):
    with pytest.raises(RuntimeError, match=re.escape(NOT_POSITIVE)):
        mask_of(np.zeros((rows, 3)), min_distance)


def test_empty_cloud_gives_empty_mask():
    mask = mask_of(np.zeros((0, 3)), 0.5)
    assert mask.dtype == np.bool_ and mask.shape == (0,)


def test_argument_conversions(rng):
    coords = rng.uniform(0.0, 1.0, (500, 3))
    before = coords.copy()
    expected = mask_of(coords.astype(np.float32), 0.25)
    for given in (coords, np.asfortranarray(coords), coords.tolist()):
        np.testing.assert_array_equal(mask_of(given, 0.25), expected)
    np.testing.assert_array_equal(coords, before)
    np.testing.assert_array_equal(mask_of(coords, 1), mask_of(coords, 1.0))
    np.testing.assert_array_equal(mask_of(min_distance=0.25, coords=coords), expected)


def test_string_min_distance_raises_type_error():
    with pytest.raises(TypeError):
        mask_of(np.zeros((3, 3)), "0.5")


def test_point_count_beyond_the_id_range_is_refused(tmp_path):
    # A sparse file maps 2**31 rows without touching memory; the count is checked first.
    huge = np.memmap(tmp_path / "huge.f32", dtype=np.float32, mode="w+", shape=(2**31, 3))
    with pytest.raises(RuntimeError, match="more than the 2147483647 points supported"):
        mask_of(huge, 1.0)
    del huge
