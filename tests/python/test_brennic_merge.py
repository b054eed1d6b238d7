"""What merge_planar_regions merges, checked against the known planes of synthetic clouds."""

import numpy as np
import pytest
from synthetic import box_cloud, plane_patch

from vanto import brennic


def tile_labels(rng, points, group, tile):
    """Cuts each group of points (rows of coordinates of any dimension) into boxes of about
    `tile` per side, whole tiles only, no thin slivers, and gives every tile a random distinct
    label, large and unordered."""
    keys = np.zeros((len(points), 1 + points.shape[1]), dtype=np.int64)
    keys[:, 0] = group
    for g in np.unique(group):
        members = group == g
        rel = points[members] - points[members].min(axis=0)
        extent = rel.max(axis=0)
        count = np.maximum(np.round(extent / tile), 1)
        cells = np.floor(rel / np.where(extent > 0, extent / count, 1.0))
        keys[members, 1:] = np.minimum(cells, count - 1)
    _, tiles = np.unique(keys, axis=0, return_inverse=True)
    tiles = tiles.ravel()
    values = rng.choice(10**6, size=tiles.max() + 1, replace=False).astype(np.int32)
    return values[tiles]


def same_partition(a, b):
    """True when the labellings a and b group the points the same way."""
    pairs = np.unique(np.column_stack([a, b]), axis=0)
    return len(pairs) == len(np.unique(a)) == len(np.unique(b))


def assert_compact_by_first_appearance(labels):
    labelled = labels[labels >= 0]
    _, first = np.unique(labelled, return_index=True)
    np.testing.assert_array_equal(labelled[np.sort(first)], np.arange(len(first)))


def test_tiles_of_one_plane_merge_back(rng):
    u, v = np.array([1.0, 1.0, 0.0]) / np.sqrt(2), np.array([0.0, 0.0, 1.0])
    points, _ = plane_patch(rng, (0, 0, 1), u, v, 2.0, 1.5, 0.02, noise=0.001)
    labels = tile_labels(rng, points @ np.column_stack([u, v]), np.zeros(len(points)), 0.3)
    out, stats = brennic.merge_planar_regions(points, labels)
    np.testing.assert_array_equal(out, 0)
    assert stats["num_input_regions"] == len(np.unique(labels)) > 20
    assert stats["num_planar_regions"] == stats["num_input_regions"]
    assert stats["num_output_regions"] == 1
    assert stats["cancelled"] is False and stats["elapsed_seconds"] > 0


def test_box_tiles_merge_into_the_six_faces_and_no_further(rng):
    points, faces, _ = box_cloud(rng)
    labels = tile_labels(rng, points, faces, 0.25)
    out, stats = brennic.merge_planar_regions(points, labels)
    assert stats["num_output_regions"] == 6
    assert same_partition(out, faces)
    assert_compact_by_first_appearance(out)


def two_plates(rng, offset, gap=0.0, spacing=0.01):
    """Two coplanar-looking plates side by side along x, the second lifted by `offset` in z."""
    a, _ = plane_patch(rng, (0, 0, 0), (1, 0, 0), (0, 1, 0), 0.5, 0.5, spacing)
    b, _ = plane_patch(rng, (0.5 + gap + spacing, 0, offset), (1, 0, 0), (0, 1, 0), 0.5, 0.5, spacing)
    points = np.concatenate([a, b])
    labels = np.repeat([3, 8], [len(a), len(b)])
    return points, labels


@pytest.mark.parametrize(
    "offset, merged",
    [(0.0, True), (0.02, True), (0.04, False), (0.1, False)],
)
def test_parallel_planes_merge_only_within_the_distance_threshold(rng, offset, merged):
    points, labels = two_plates(rng, offset)
    out, stats = brennic.merge_planar_regions(points, labels, {"neighbor_radius": 0.11})
    assert stats["num_adjacency_pairs"] == 1
    assert stats["num_output_regions"] == (1 if merged else 2)


def test_regions_out_of_reach_do_not_touch(rng):
    # Nearest points about 1.5 radii apart.
    points, labels = two_plates(rng, 0.0, gap=0.065)
    out, stats = brennic.merge_planar_regions(points, labels, {"neighbor_radius": 0.05})
    assert stats["num_adjacency_pairs"] == 0
    np.testing.assert_array_equal(out, np.where(labels == 3, 0, 1))


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize(
    "row",
    [[NAN, 0.2, 0.0], [0.2, INF, 0.0], [0.2, 0.2, -INF], [NAN, NAN, NAN]],
    ids=["NaN x", "inf y", "-inf z", "NaN row"],
)
def test_a_row_without_a_position_leaves_its_region_mergeable(rng, row):
    points, labels = two_plates(rng, 0.0)
    points[100] = row  # a row of the first plate
    out, stats = brennic.merge_planar_regions(points, labels, {"neighbor_radius": 0.11})
    assert stats["num_planar_regions"] == 2
    assert stats["num_output_regions"] == 1
    np.testing.assert_array_equal(out, 0)  # the broken row included


def test_a_region_of_rows_without_positions_merges_with_nothing(rng):
    points, labels = two_plates(rng, 0.0)
    broken = [[NAN, 0.2, 0.0], [0.2, INF, 0.0], [0.2, 0.2, -INF], [NAN, NAN, NAN]] * 10
    points = np.concatenate([points, broken])
    labels = np.concatenate([labels, np.full(len(broken), 5)])
    out, stats = brennic.merge_planar_regions(points, labels, {"neighbor_radius": 0.11})
    assert stats["num_input_regions"] == 3
    assert stats["num_planar_regions"] == 2  # no position, no plane
    assert stats["num_adjacency_pairs"] == 1
    assert stats["num_output_regions"] == 2
    np.testing.assert_array_equal(out, np.where(labels == 5, 1, 0))


def bridged_plates(bridges):
    """Two plates on z = 0, far apart but for `bridges` points of the second plate placed each
    0.01 from one edge point of the first (every other point lies 0.02 or more away)."""
    grid = np.arange(0.0, 0.3, 0.02)
    xs, ys = np.meshgrid(grid, grid, indexing="ij")
    a = np.column_stack([xs.ravel(), ys.ravel(), np.zeros(xs.size)])
    b = a + [1.0, 0.0, 0.0]
    edge_y = grid[2 : 2 + 2 * bridges : 2]
    bridge = np.column_stack([np.full(bridges, grid[-1] + 0.01), edge_y, np.zeros(bridges)])
    points = np.concatenate([a, b, bridge])
    labels = np.repeat([0, 1, 1], [len(a), len(b), bridges])
    return points, labels


@pytest.mark.parametrize(
    "bridges, min_contact_points, merged",
    [(3, 5, True), (2, 5, False), (3, 6, True), (3, 7, False), (1, 2, True)],
)
def test_contact_count_counts_each_close_pair_twice(bridges, min_contact_points, merged):
    points, labels = bridged_plates(bridges)
    params = {
        "neighbor_radius": 0.015,
        "min_contact_points": min_contact_points,
        "plane_distance_threshold": 0.001,
    }
    _, stats = brennic.merge_planar_regions(points, labels, params)
    assert stats["num_adjacency_pairs"] == 1
    assert stats["num_output_regions"] == (1 if merged else 2)


def test_regions_below_the_size_limit_never_merge(rng):
    points, _ = plane_patch(rng, (0, 0, 0), (1, 0, 0), (0, 1, 0), 1.0, 1.0, 0.02)
    labels = tile_labels(rng, points, np.zeros(len(points)), 0.5)
    speck = np.linalg.norm(points[:, :2] - 0.3, axis=1) < 0.045
    labels[speck] = 10**6 + 1
    assert 10 < speck.sum() < 20  # below the default size of 20, with many contacts
    out, stats = brennic.merge_planar_regions(points, labels)
    assert stats["num_output_regions"] == 2
    assert same_partition(out, speck)


def row_of_tiles(rng, layout):
    """Tiles of one plane; layout maps a label to its (x0, y0, size_x, size_y) rectangle."""
    chunks, labels = [], []
    for label, (x0, y0, sx, sy) in layout.items():
        pts, _ = plane_patch(rng, (x0, y0, 0), (1, 0, 0), (0, 1, 0), sx, sy, 0.02)
        chunks.append(pts)
        labels.append(np.full(len(pts), label))
    return np.concatenate(chunks), np.concatenate(labels)


@pytest.mark.parametrize(
    "layout, candidates",
    [
        # A, B, C in a row: A and C never touch, yet all three join through B.
        ({1: (0, 0, 0.4, 0.4), 2: (0.42, 0, 0.4, 0.4), 3: (0.84, 0, 0.4, 0.4)}, 2),
        # A triangle: three candidates, two unions.
        ({1: (0, 0, 0.4, 0.4), 2: (0.42, 0, 0.4, 0.4), 3: (0, 0.42, 0.82, 0.4)}, 3),
    ],
)
def test_groups_join_through_shared_regions(rng, layout, candidates):
    points, labels = row_of_tiles(rng, layout)
    out, stats = brennic.merge_planar_regions(points, labels)
    assert stats["num_adjacency_pairs"] == candidates
    assert stats["num_merge_candidates"] == candidates
    assert stats["num_output_regions"] == 1
    np.testing.assert_array_equal(out, 0)


def test_labels_are_renumbered_by_first_appearance():
    points = np.array([[0, 0, 0], [0, 0.1, 0], [5, 0, 0], [9, 9, 9], [5, 0.1, 0], [20, 0, 0]])
    labels = np.array([5, 5, 3, -2, 3, -7])
    out, stats = brennic.merge_planar_regions(points, labels)
    np.testing.assert_array_equal(out, [0, 0, 1, -1, 1, -1])
    assert (stats["num_input_regions"], stats["num_output_regions"]) == (2, 2)


def test_all_negative_labels():
    out, stats = brennic.merge_planar_regions(np.zeros((4, 3)), [-1, -5, -1, -2])
    np.testing.assert_array_equal(out, -1)
    assert stats["num_points"] == 4
    assert stats["num_input_regions"] == stats["num_adjacency_pairs"] == 0
    assert stats["num_output_regions"] == 0


@pytest.mark.parametrize("distance, merged", [(0.49, True), (0.5, False)])
def test_single_points_touch_strictly_within_the_radius(distance, merged):
    points = np.array([[0.0, 0.0, 0.0], [0.0, distance, 0.0]])
    params = {
        "neighbor_radius": 0.5,
        "planarity_threshold": 0.0,
        "min_region_size": 1,
        "min_contact_points": 2,
    }
    out, stats = brennic.merge_planar_regions(points, [0, 1], params)
    assert stats["num_adjacency_pairs"] == (1 if merged else 0)
    assert stats["num_planar_regions"] == 2  # planarity 0 passes a threshold of 0
    np.testing.assert_array_equal(out, [0, 0] if merged else [0, 1])
    # With the default planarity threshold a single point never merges.
    _, stats = brennic.merge_planar_regions(points, [0, 1], dict(params, planarity_threshold=0.6))
    assert stats["num_output_regions"] == 2


def test_nan_planarity_threshold_counts_no_planar_region_but_merges(rng):
    points, _ = plane_patch(rng, (0, 0, 0), (1, 0, 0), (0, 1, 0), 1.0, 1.0, 0.02)
    labels = tile_labels(rng, points, np.zeros(len(points)), 0.5)
    _, stats = brennic.merge_planar_regions(points, labels, {"planarity_threshold": float("nan")})
    assert stats["num_planar_regions"] == 0
    assert stats["num_output_regions"] == 1


def test_progress_after_a_run_and_a_cancel_before_it(rng):
    points, _ = plane_patch(rng, (0, 0, 0), (1, 0, 0), (0, 1, 0), 1.0, 1.0, 0.02)
    labels = tile_labels(rng, points, np.zeros(len(points)), 0.5)
    p = brennic.Progress()
    p.request_cancel()  # cleared by the call's reset
    out, stats = brennic.merge_planar_regions(points, labels, progress=p)
    assert stats["cancelled"] is False and stats["num_output_regions"] == 1
    assert (p.done(), p.total(), p.stage(), p.cancelled()) == (4, 4, "Done", False)
