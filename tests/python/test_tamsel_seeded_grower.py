import re
import threading

import numpy as np
import pytest

from vanto import tamsel


def grid(xs, ys):
    xx, yy = np.meshgrid(xs, ys, indexing="ij")
    return xx.ravel(), yy.ravel()


@pytest.fixture(scope="module")
def two_planes():
    """The plane z = 0 (x >= 0) meeting the plane x = 0 (z >= 0) along the y axis."""
    s = np.arange(0.0, 1.0, 0.02)
    x, y = grid(s, s)
    floor = np.column_stack([x, y, np.zeros_like(x)])
    z, y2 = grid(s[1:], s)
    wall = np.column_stack([np.zeros_like(z), y2, z])
    points = np.concatenate([floor, wall])
    normals = np.concatenate([np.tile([0.0, 0.0, 1.0], (len(floor), 1)),
                              np.tile([1.0, 0.0, 0.0], (len(wall), 1))])
    return points, normals, len(floor)


def grow(grower, seed):
    indices, info = grower.grow(seed)
    assert list(info) == ["seed_index", "num_points", "accepted"]
    assert info["seed_index"] == seed and info["num_points"] == len(indices)
    assert info["accepted"] == (len(indices) > 0)
    assert indices.dtype == np.int32 and np.all(np.diff(indices) > 0)
    return indices


@pytest.mark.parametrize(
    "mode, seeds, share",
    [
        ("use_provided", (0, 1234, 2499), 0.95),
        ("use_existing", (0, 1234, 2499), 0.95),
        # Computed normals lean towards the other plane near the edge: seeds away from it.
        ("compute", (1234, 2499), 0.85),
    ],
)
def test_grows_the_seed_plane_only(two_planes, mode, seeds, share):
    points, normals, n_floor = two_planes
    grower = tamsel.SeededGrower(points, normals, mode)
    for seed in seeds:
        indices = grow(grower, seed)
        assert seed in indices
        assert np.all(indices < n_floor)  # nothing of the wall
        assert len(indices) > share * n_floor
    assert np.array_equal(grow(grower, 1234), grow(grower, 1234))


def test_concurrent_grows_match_sequential(two_planes):
    points, normals, _ = two_planes
    grower = tamsel.SeededGrower(points, normals, "use_provided")
    seeds = list(range(0, len(points), 97))
    expected = [grow(grower, s) for s in seeds]
    results = {}

    def work(part):
        for s in part:
            results[s] = grower.grow(s)[0]

    threads = [threading.Thread(target=work, args=(seeds[k::2],)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s, e in zip(seeds, expected):
        assert np.array_equal(results[s], e)


def test_gating_and_tau(two_planes):
    points, normals, _ = two_planes
    lonely = np.concatenate([points, [[5.0, 5.0, 5.0]]])
    lonely_normals = np.concatenate([normals, [[0.0, 0.0, 1.0]]])
    seed = len(points)
    gated = tamsel.SeededGrower(lonely, lonely_normals, "use_provided")
    assert grow(gated, seed).size == 0
    # Without gating the lonely seed grows, but a region of one point is below tau.
    ungated = tamsel.SeededGrower(
        lonely, lonely_normals, "use_provided", {"enable_seed_gating": False}
    )
    _, info = ungated.grow(seed)
    assert info == {"seed_index": seed, "num_points": 0, "accepted": False}
    small_tau = tamsel.SeededGrower(
        lonely, lonely_normals, "use_provided", {"enable_seed_gating": False, "tau": 1}
    )
    assert grow(small_tau, seed).tolist() == []  # tau is at least 3


@pytest.mark.parametrize("cca, both", [(False, True), (True, False)])
def test_components_cut_a_gap_that_growth_crosses(cca, both):
    s = np.arange(0.0, 0.4, 0.02)
    x, y = grid(s, s)
    left = np.column_stack([x, y, np.zeros_like(x)])
    right = left + [0.38 + 0.1, 0.0, 0.0]
    points = np.concatenate([left, right])
    normals = np.tile([0.0, 0.0, 1.0], (len(points), 1))
    grower = tamsel.SeededGrower(points, normals, "use_provided", {"perform_cca": cca})
    indices = grow(grower, 0)
    assert (len(indices) == len(points)) == both
    assert set(indices.tolist()) >= set(range(len(left)))


@pytest.mark.parametrize("oriented, accepted", [(False, True), (True, False)])
def test_flipped_normals(oriented, accepted):
    s = np.arange(0.0, 0.5, 0.02)
    x, y = grid(s, s)
    points = np.column_stack([x, y, np.zeros_like(x)])
    normals = np.tile([0.0, 0.0, 1.0], (len(points), 1))
    normals[1::2] *= -1
    grower = tamsel.SeededGrower(points, normals, "use_provided", {"oriented_normals": oriented})
    indices = grow(grower, 0)
    assert (len(indices) == len(points)) == accepted


def test_seed_index_errors():
    empty = tamsel.SeededGrower(np.zeros((0, 3)))
    with pytest.raises(RuntimeError, match="seed_index out of range"):
        empty.grow(0)
    grower = tamsel.SeededGrower(np.random.default_rng(0).normal(size=(10, 3)))
    with pytest.raises(RuntimeError, match="seed_index out of range"):
        grower.grow(10)
    for bad in (-1, 1.0, 2**32):
        with pytest.raises(TypeError):
            grower.grow(bad)


@pytest.mark.parametrize(
    "args, message",
    [
        ((np.zeros((4, 2)),), "coords must be a (N,3) float array"),
        ((np.zeros((4, 3)), None, "use_provided"), "normal_mode='use_provided' requires normals"),
        ((np.zeros((4, 3)), np.zeros((3, 3)), "use_existing"),
         "normals must have the same number of rows as coords"),
        ((np.zeros((4, 3)), None, "Compute"), "normal_mode must be 'compute' or 'use_provided'"),
        # Settings are read before the normal mode is examined.
        ((np.zeros((4, 3)), None, "bad", {"tau": "x"}), "Unable to cast Python instance of type"),
    ],
)
def test_construction_errors(args, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        tamsel.SeededGrower(*args)


@pytest.mark.parametrize(
    "make_normals",
    [
        # Used as given, random normals would grow other regions, or none.
        pytest.param(lambda n: np.random.default_rng(4).normal(size=(n, 3)), id="random"),
        pytest.param(lambda n: np.zeros((5, 2)), id="wrong_shape"),
        pytest.param(lambda n: "not normals", id="not_an_array"),
    ],
)
def test_compute_mode_ignores_normals(two_planes, make_normals):
    points, _, n_floor = two_planes
    given = tamsel.SeededGrower(points, make_normals(len(points)), "compute")
    computed = tamsel.SeededGrower(points)
    for seed in (1234, 2499):
        indices = grow(given, seed)
        assert len(indices) > 0.85 * n_floor
        assert np.array_equal(indices, grow(computed, seed))
