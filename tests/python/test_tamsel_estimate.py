import math
import os
import resource

import numpy as np
import pytest

from isolation import run_isolated
from synthetic import box_cloud
from vanto import tamsel

NAN, INF = float("nan"), float("inf")

INFO_KEYS = ["sample_size_used", "tau0", "base_spacing", "estimate_seconds", "seed"]


def f32(x):
    return float(np.float32(x))


def grid_plane(spacing=0.01, side=150):
    s = np.arange(side) * spacing
    xx, yy = np.meshgrid(s, s, indexing="ij")
    return np.column_stack([xx.ravel(), yy.ravel(), np.zeros(xx.size)])


class MT19937:
    """Reference 32-bit Mersenne Twister with the standard integer seeding."""

    def __init__(self, seed):
        self.mt = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            prev = self.mt[-1]
            self.mt.append((1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def __call__(self):
        if self.index == 624:
            for i in range(624):
                y = (self.mt[i] & 0x80000000) | (self.mt[(i + 1) % 624] & 0x7FFFFFFF)
                self.mt[i] = self.mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        return y ^ (y >> 18)


def reference_sample(n, m, seed):
    gen = MT19937(seed)

    def uniform(r):
        scale = 0xFFFFFFFF // r
        while True:
            v = gen()
            if v < r * scale:
                return v // scale

    a = list(range(n))
    if n * n < 2**32:
        i = 1
        if n % 2 == 0 and n > 0:
            u = uniform(2)
            a[1], a[u] = a[u], a[1]
            i = 2
        while i < n:
            x = uniform((i + 1) * (i + 2))
            j, k = x // (i + 2), x % (i + 2)
            a[i], a[j] = a[j], a[i]
            a[i + 1], a[k] = a[k], a[i + 1]
            i += 2
    else:
        for i in range(1, n):
            u = uniform(i + 1)
            a[i], a[u] = a[u], a[i]
    return a[:m]


@pytest.mark.parametrize("n, m, seed", [(1, 1, 0), (2, 2, 5), (7, 4, 1), (1000, 10, 42), (70000, 5, 3)])
def test_sample_is_the_fixed_shuffle(n, m, seed):
    import _vanto_testing as testing  # here: the isolated calls of this module run without it

    assert testing.tamsel_sample_ids(n, m, seed) == reference_sample(n, m, seed)


def test_plane_with_known_spacing():
    spacing = 0.01
    epsilon, tau, alpha_deg, info = tamsel.estimate_parameters(grid_plane(spacing), 2001, 7)
    # The 7th nearest neighbour on a square grid lies one diagonal away; a plane is flat at once.
    assert info["base_spacing"] == pytest.approx(spacing * math.sqrt(2), rel=1e-5)
    assert epsilon == info["base_spacing"]
    # tau is the median count of points whose squared distance is below epsilon.
    assert tau == pytest.approx(math.pi * epsilon / spacing**2, rel=0.05)
    x = 1 - tau / info["tau0"] * 0.125
    assert alpha_deg == pytest.approx(math.degrees(math.acos(x)), abs=1e-4)
    assert list(info) == INFO_KEYS and info["seed"] == 7 and info["sample_size_used"] == 2001


def test_same_seed_same_result():
    pts = np.random.default_rng(2).normal(size=(3000, 3))
    first = tamsel.estimate_parameters(pts, 500, 11)
    again = tamsel.estimate_parameters(pts, 500, 11)
    strip = lambda r: (r[0], r[1], r[2], {k: v for k, v in r[3].items() if k != "estimate_seconds"})
    assert strip(first) == strip(again)


def test_empty_cloud():
    assert tamsel.estimate_parameters(np.zeros((0, 3))) == (
        f32(0.03),
        80,
        29.0,
        {"sample_size_used": 0, "tau0": 0, "base_spacing": 0.0, "estimate_seconds": 0.0},
    )


def test_degenerate_clouds():
    # Fewer than 8 points: no spacing, so the fallback 0.05.
    _, _, _, info = tamsel.estimate_parameters(np.random.default_rng(1).normal(size=(5, 3)))
    assert info["base_spacing"] == f32(0.05) and info["sample_size_used"] == 5
    # Identical points: every candidate fails the flatness test, the last one (10 x 0.05) wins.
    epsilon, tau, alpha_deg, info = tamsel.estimate_parameters(np.ones((20, 3)))
    assert (epsilon, tau, alpha_deg, info["tau0"]) == (0.5, 20, f32(28.955023), 20.0)
    # Too few neighbours within reach: tau 3.
    sparse = np.arange(30.0)[:, None] * [100.0, 0.0, 0.0]
    _, tau, alpha_deg, info = tamsel.estimate_parameters(sparse)
    assert (tau, alpha_deg, info["tau0"]) == (3, f32(28.955023), 3.0)


@pytest.mark.parametrize("sample_size, used", [(0, 1), (True, 1), (10**9, 40)])
def test_sample_size(sample_size, used):
    pts = np.random.default_rng(4).normal(size=(40, 3))
    assert tamsel.estimate_parameters(pts, sample_size)[3]["sample_size_used"] == used


@pytest.mark.parametrize("sample_size", [-1, 2.5, "10"])
def test_sample_size_conversion_errors(sample_size):
    with pytest.raises(TypeError):
        tamsel.estimate_parameters(np.zeros((4, 3)), sample_size)


def without_info_seconds(result):
    epsilon, tau, alpha_deg, info = result
    return epsilon, tau, alpha_deg, {k: v for k, v in info.items() if k != "estimate_seconds"}


def box_points():
    return box_cloud(np.random.default_rng(8), spacing=0.02)[0].astype(np.float32)


@pytest.fixture(scope="module")
def box():
    return box_points()


# Rows with a NaN or infinite coordinate, as depth data marks what it did not see.
BAD_ROWS = np.array([[NAN, NAN, NAN], [0.5, NAN, 0.5], [INF, 0, 0], [0, 0, -INF]], np.float32)


@pytest.mark.parametrize("share", [0.5, 0.6])
@pytest.mark.parametrize("sample_size", [2000, 10**6])
def test_non_finite_rows_take_no_part(box, share, sample_size):
    # Non-finite rows interleaved with the finite ones: the sample is the same shuffle over the
    # finite rows, so the proposal is the one for the finite rows alone.
    n = round(len(box) / (1 - share))
    bad = np.zeros(n, bool)
    bad[np.random.default_rng(3).choice(n, n - len(box), replace=False)] = True
    cloud = np.empty((n, 3), np.float32)
    cloud[~bad] = box
    cloud[bad] = np.resize(BAD_ROWS, (n - len(box), 3))
    alone = tamsel.estimate_parameters(box, sample_size, 5)
    assert without_info_seconds(tamsel.estimate_parameters(cloud, sample_size, 5)) == (
        without_info_seconds(alone)
    )
    assert alone[3]["sample_size_used"] == min(sample_size, len(box))


def test_no_finite_row_is_an_empty_cloud():
    empty = tamsel.estimate_parameters(np.zeros((0, 3)))
    assert tamsel.estimate_parameters(np.resize(BAD_ROWS, (30, 3)), 10, 3) == empty


def estimate_with_few_threads(processes):
    """The proposal for box_points when the process may run only `processes` threads. For root
    the limit holds only once the process runs as an ordinary user."""
    points = box_points()
    resource.setrlimit(resource.RLIMIT_NPROC, (processes, processes))
    if os.getuid() == 0:
        os.setgid(65534)
        os.setuid(65534)
    return without_info_seconds(tamsel.estimate_parameters(points, 5000, 2))


@pytest.mark.resource_limits
@pytest.mark.parametrize("processes", [1, 3])
def test_refused_threads_leave_their_share_to_the_others(processes):
    # The calling thread takes over the blocks of the threads the system refuses.
    expected = without_info_seconds(tamsel.estimate_parameters(box_points(), 5000, 2))
    assert run_isolated(estimate_with_few_threads, processes) == expected
