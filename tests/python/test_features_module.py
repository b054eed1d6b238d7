import re

import numpy as np
import pytest

from vanto import features, tamsel

COORDS_SHAPE = "positive_coords must be a (N,3) float array"
QUERY_SHAPE = "query must be a (3,) or (1,3) float array"


@pytest.fixture
def cloud(rng):
    points = rng.uniform(0.0, 1.0, size=(200, 3)).astype(np.float32)
    return points, features.compute_voxel_hash(points, 1.0 / 0.2)


def test_new_voxel_hash_is_empty():
    assert len(features.VoxelHash()) == 0


@pytest.mark.parametrize(
    "x, y, z, inv_s, key",
    [
        (0.0, 0.0, 0.0, 1.0, 1632723021),
        (0.1, 0.2, 0.3, 1.0, 1632723021),
        (1.5, -0.5, 2.0, 2.0, 1694891141),
        (0.25, 0.25, 0.25, 4.0, 3205469767),
        (1, 2, 3, 1, None),  # ints are converted to floats
    ],
)
def test_voxel_key_values(x, y, z, inv_s, key):
    expected = key if key is not None else features.voxel_key(1.0, 2.0, 3.0, 1.0)
    assert features.voxel_key(x, y, z, inv_s) == expected


def test_voxel_key_of_non_finite_values_saturates():
    inf, nan, huge = float("inf"), float("nan"), 3e38
    # NaN gives cell coordinate 0; infinities and products beyond the integer range the same
    # extreme cell.
    assert features.voxel_key(nan, 0.0, nan, 1.0) == features.voxel_key(0.0, 0.0, 0.0, 1.0)
    assert features.voxel_key(1.0, 2.0, 3.0, nan) == features.voxel_key(0.0, 0.0, 0.0, 1.0)
    assert features.voxel_key(inf, -inf, 0.0, 1.0) == features.voxel_key(huge, -huge, 0.0, huge)
    assert features.voxel_key(inf, 0.0, 0.0, 1.0) != features.voxel_key(-inf, 0.0, 0.0, 1.0)


def test_missing_voxel_hash_raises_an_empty_runtime_error(cloud):
    points, _ = cloud
    with pytest.raises(RuntimeError, match="^$"):
        features.get_neighbor_inds_radius(0.5, [0, 0, 0], 0.5, None, points)
    with pytest.raises(RuntimeError, match="^$"):
        features.compute_pcd_features(0.5, 0.5, points, None)
    # Reported before any shape check.
    with pytest.raises(RuntimeError, match="^$"):
        features.get_neighbor_inds_radius(0.5, [0, 0], 0.5, None, np.zeros(4))


@pytest.mark.parametrize("progress", [object(), tamsel.Progress(), 1])
def test_progress_of_another_class_is_refused(cloud, progress):
    points, vh = cloud
    with pytest.raises(TypeError):
        features.compute_pcd_features(0.2, 0.2, points, vh, progress)


@pytest.mark.parametrize(
    "shape", [(6,), (6, 2), (6, 4), (6, 3, 1), ()], ids=lambda s: f"shape{s}"
)
def test_positive_coords_shape_errors(cloud, shape):
    _, vh = cloud
    bad = np.zeros(shape)
    with pytest.raises(RuntimeError, match=re.escape(COORDS_SHAPE)):
        features.compute_voxel_hash(bad, 1.0)
    with pytest.raises(RuntimeError, match=re.escape(COORDS_SHAPE)):
        features.get_neighbor_inds_radius(0.2, [0, 0, 0], 0.2, vh, bad)
    with pytest.raises(RuntimeError, match=re.escape(COORDS_SHAPE)):
        features.compute_pcd_features(0.2, 0.2, bad, vh)


@pytest.mark.parametrize(
    "query", [np.zeros((3, 1)), np.zeros((2, 3)), np.zeros(4), 0.5, None], ids=repr
)
def test_query_shape_errors_come_before_coords_errors(cloud, query):
    points, vh = cloud
    for coords in (points, np.zeros(5)):
        with pytest.raises(RuntimeError, match=re.escape(QUERY_SHAPE)):
            features.get_neighbor_inds_radius(0.2, query, 0.2, vh, coords)


def test_index_of_more_points_than_the_array_is_refused(cloud):
    points, vh = cloud
    message = "voxel_hash indexes 200 points but positive_coords has only 150 rows"
    with pytest.raises(RuntimeError, match=re.escape(message)):
        features.get_neighbor_inds_radius(0.2, points[0], 0.2, vh, points[:150])
    with pytest.raises(RuntimeError, match=re.escape(message)):
        features.compute_pcd_features(0.2, 0.2, points[:150], vh)


OTHER_POINTS = "voxel_hash was built from other points than positive_coords"


def scattered(rng):
    return rng.uniform(0.0, 1.0, size=(200, 3)).astype(np.float32)


def on_cell_borders(rng):
    """Points on the borders of cells of size 0.2, some of them coincident, -0.0 and NaN rows."""
    steps = np.arange(6, dtype=np.float32) * np.float32(0.2)
    grid = np.stack(np.meshgrid(steps, steps, steps), axis=-1).reshape(-1, 3)
    signed_zero = np.array([[-0.0, 0.4, 0.4], [0.0, -0.0, 0.6]], dtype=np.float32)
    nan = np.full((3, 3), np.nan, dtype=np.float32)
    nan[1, :2] = 0.2
    return np.concatenate([grid, grid[:20], signed_zero, nan, scattered(rng)])


@pytest.mark.parametrize(
    "points_of, rows_of, refused",
    [
        (scattered, lambda p: p + np.float32(1.0), True),
        (scattered, lambda p: p + np.float32(0.1), True),
        (scattered, lambda p: p[np.random.default_rng(5).permutation(len(p))], True),
        # Rows the hash never saw: their features and their neighbours would go missing.
        (scattered, lambda p: np.concatenate([p, scattered(np.random.default_rng(7))]), True),
        (scattered, lambda p: np.concatenate([p, p[:1]]), True),
        (scattered, lambda p: p.copy(), False),
        (scattered, lambda p: p.astype(np.float64), False),
        (on_cell_borders, lambda p: p.copy(), False),
    ],
    ids=["five cells on", "half a cell on", "permuted", "half the rows indexed", "one row more",
         "same", "same as float64", "borders"],
)
def test_a_hash_built_from_other_points_is_refused(rng, points_of, rows_of, refused):
    points = points_of(rng)
    vh = features.compute_voxel_hash(points, 1.0 / 0.2)
    rows = rows_of(points)
    calls = [
        lambda: features.get_neighbor_inds_radius(0.2, points[0], 0.2, vh, rows),
        lambda: features.compute_pcd_features(0.2, 0.2, rows, vh),
    ]
    for call in calls:
        if refused:
            with pytest.raises(RuntimeError, match=re.escape(OTHER_POINTS)):
                call()
        else:
            call()


@pytest.mark.parametrize(
    "inv_s, voxel_size, built_for",
    [
        (1 / 0.05, 0.1, "inv_s 20 (voxel size 0.05)"),  # would miss most neighbours silently
        (1 / 0.2, 0.19, "inv_s 5 (voxel size 0.2)"),
        (0.0, 0.2, "inv_s 0 (voxel size inf)"),
    ],
)
def test_a_voxel_size_the_index_was_not_built_for_is_refused(rng, inv_s, voxel_size, built_for):
    points = rng.uniform(0.0, 1.0, size=(200, 3)).astype(np.float32)
    vh = features.compute_voxel_hash(points, inv_s)
    message = f"voxel_size {voxel_size:g} does not match voxel_hash, which was built with {built_for}"
    with pytest.raises(RuntimeError, match=re.escape(message)):
        features.get_neighbor_inds_radius(0.05, points[0], voxel_size, vh, points)
    with pytest.raises(RuntimeError, match=re.escape(message)):
        features.compute_pcd_features(0.05, voxel_size, points, vh)


@pytest.mark.parametrize(
    "inv_s, voxel_size",
    [
        (1 / 0.03, 0.03),  # 1/0.03 and 0.03 round to floats whose product is not exactly 1
        (1 / 0.7, np.float32(0.7)),
        (0.0, float("inf")),  # one cell of infinite size
    ],
)
def test_the_voxel_size_of_the_index_is_accepted_up_to_rounding(rng, inv_s, voxel_size):
    points = rng.uniform(0.0, 1.0, size=(200, 3)).astype(np.float32)
    vh = features.compute_voxel_hash(points, inv_s)
    found = features.get_neighbor_inds_radius(0.1, points[0], voxel_size, vh, points)
    r2 = np.float32(0.1) * np.float32(0.1)
    near = np.flatnonzero(((points.astype(np.float64) - points[0]) ** 2).sum(axis=1) <= r2)
    np.testing.assert_array_equal(np.sort(found), near)
    features.compute_pcd_features(0.1, voxel_size, points, vh)


def test_other_dtypes_and_layouts_are_copied_and_never_written(cloud):
    points, vh = cloud
    expected = features.compute_pcd_features(0.3, 0.2, points, vh)
    wide = points.astype(np.float64)
    for given in (wide, np.asfortranarray(wide), wide.tolist()):
        before = np.array(given, copy=True)
        vh_given = features.compute_voxel_hash(given, 1.0 / 0.2)
        assert len(vh_given) == len(vh)
        for got, want in zip(features.compute_pcd_features(0.3, 0.2, given, vh_given), expected):
            np.testing.assert_array_equal(got, want)
        np.testing.assert_array_equal(
            features.get_neighbor_inds_radius(0.3, wide[0], 0.2, vh_given, given),
            features.get_neighbor_inds_radius(0.3, points[0], 0.2, vh, points),
        )
        np.testing.assert_array_equal(np.asarray(given), before)
