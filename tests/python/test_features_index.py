from collections import defaultdict

import numpy as np
import pytest

import _vanto_testing as testing
from vanto import features
from voxel_reference import index_cells


def numpy_groups(points, inv_s):
    groups = defaultdict(list)
    for i, cell in enumerate(map(tuple, index_cells(points, inv_s))):
        groups[cell].append(i)
    return dict(groups)


def scattered_cloud(rng):
    """Random points over several cells, with points exactly on cell faces, repeated points and
    non-finite coordinates."""
    points = rng.uniform(-2.0, 2.0, size=(3000, 3)).astype(np.float32)
    points[:200] = np.round(points[:200] * 4) / 4  # on the faces of quarter cells
    points[200:300] = points[300:400]
    points[400] = [np.nan, 0.5, 0.5]
    points[401] = [np.inf, -np.inf, 0.0]
    points[402] = [1e30, -1e30, 0.0]
    return points


@pytest.mark.parametrize("inv_s", [1.0, 4.0, 1 / 0.3, 0.0, -2.0, 1e30])
def test_cells_group_the_points_as_numpy_does(rng, inv_s):
    points = scattered_cloud(rng)
    expected = numpy_groups(points, inv_s)
    cells = testing.voxel_cells(points, inv_s)
    assert cells == expected  # same keys, each list ascending
    assert list(cells) == sorted(cells)  # cells numbered in key order
    assert len(features.compute_voxel_hash(points, inv_s)) == len(expected)


def test_small_examples():
    points = np.array([[0.1, 0.1, 0.1], [0.9, 0.9, 0.9], [1.0, 0.5, 0.5]], dtype=np.float32)
    assert len(features.compute_voxel_hash(points, 1.0)) == 2
    assert testing.voxel_cells(points, 1.0) == {(0, 0, 0): [0, 1], (1, 0, 0): [2]}
    assert testing.voxel_cells([[-0.5, 0.0, 2.0]], 1.0) == {(-1, 0, 2): [0]}
    assert len(features.compute_voxel_hash(np.zeros((0, 3)), 1.0)) == 0
