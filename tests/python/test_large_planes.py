"""A tile of one flat tilted plane as an aerial scan holds it: 390,625 points 1.6 apart over
1000 x 1000, z = 0.3x + 0.2y with noise 0.001. Every module's plane fit must stay within 3x the
distance of a double-precision fit of the same points, where sums kept in single precision
drift by far more."""

from functools import partial

import numpy as np
import pytest

from vanto import brennic, pellor, tamsel

SPACING = 1.6
SIDE = 1000.0


@pytest.fixture(scope="module")
def tile():
    rng = np.random.default_rng(34)
    s = (np.arange(round(SIDE / SPACING)) + 0.5) * SPACING
    x, y = (v.ravel() for v in np.meshgrid(s, s, indexing="ij"))
    z = 0.3 * x + 0.2 * y + rng.normal(0.0, 0.001, x.size)
    points = np.column_stack([x, y, z]).astype(np.float32)
    normal = np.float32([0.3, 0.2, -1.0]) / np.float32(np.linalg.norm([0.3, 0.2, -1.0]))
    return points, np.tile(normal, (len(points), 1))


def double_fit_distance(points):
    """The largest distance of `points` from their principal-component plane, all in float64."""
    p = points.astype(np.float64)
    d = p - p.mean(axis=0)
    normal = np.linalg.eigh(d.T @ d)[1][:, 0]
    return np.abs(d @ normal).max()


def brennic_joins_the_halves(points, normals):
    # Each half's centroid lies about 1e-5 from the other half's plane by a double fit.
    labels = (points[:, 0] >= SIDE / 2).astype(np.int32)
    params = {"neighbor_radius": 1.5 * SPACING, "plane_distance_threshold": 0.005}
    merged, _ = brennic.merge_planar_regions(points, labels, params=params)
    assert np.all(merged == 0)


def pellor_plane_fits_its_members(points, normals):
    params = {"epsilon": 0.01, "cluster_epsilon": (1.5 * SPACING) ** 2}
    labels, stats = pellor.segment_planes(points, normals, "use_provided", params=params)
    members = points[labels == 0]
    assert stats["num_planes"] == 1 and len(members) > 0.99 * len(points)
    plane = stats["planes"][0]
    distance = np.abs(members.astype(np.float64) @ np.float64(plane["normal"]) + plane["d"])
    assert distance.max() <= 3 * double_fit_distance(members)


def seeded_grower_grows_the_whole_plane(x, y, points, normals):
    # Neighbourhoods of a point and its 4 grid neighbours; a point joins within 3x the double
    # fit's distance of the region's plane.
    epsilon = (1.05 * SPACING) ** 2
    limit = 3 * double_fit_distance(points)
    params = {"epsilon": epsilon, "epsilon_multiplier": limit / epsilon, "seed_min_neighbors": 5,
              "max_dist_from_cent": 1e4}
    grower = tamsel.SeededGrower(points, normals, "use_provided", params=params)
    seed = int(np.argmin((points[:, 0] - x) ** 2 + (points[:, 1] - y) ** 2))
    indices, _ = grower.grow(seed)
    assert len(indices) == len(points)


@pytest.mark.parametrize(
    "check",
    [
        pytest.param(brennic_joins_the_halves, id="brennic"),
        pytest.param(pellor_plane_fits_its_members, id="pellor"),
        pytest.param(partial(seeded_grower_grows_the_whole_plane, SIDE / 2, SIDE / 2),
                     id="grower-from-the-centre"),
        pytest.param(partial(seeded_grower_grows_the_whole_plane, 2 * SPACING, 2 * SPACING),
                     id="grower-from-a-corner"),
    ],
)
def test_a_tile_of_one_plane_fits_as_in_double_precision(tile, check):
    check(*tile)
