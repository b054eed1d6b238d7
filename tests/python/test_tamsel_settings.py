import math

import numpy as np
import pytest

import _vanto_testing as testing
from settings_values import assert_read_as


def f32(x):
    return float(np.float32(x))


def settings(params=None, chunking=None, merge=None):
    return testing.tamsel_settings(params or {}, chunking or {}, merge or {})


NAN = float("nan")


@pytest.mark.parametrize(
    "section, given, key, expected",
    [
        ("params", {"epsilon": 0}, "epsilon", f32(1e-6)),
        ("params", {"epsilon": NAN}, "epsilon", f32(1e-6)),
        ("params", {"epsilon": 1}, "epsilon", 1.0),
        ("params", {"epsilon": 1e40}, "epsilon", math.inf),
        ("params", {"epsilon": np.float64(0.5)}, "epsilon", 0.5),
        ("params", {"epsilon": np.int64(2)}, "epsilon", 2.0),
        ("params", {"epsilon_multiplier": NAN}, "epsilon_multiplier", f32(0.001)),
        ("params", {"max_dist_from_cent": -3}, "max_dist_from_cent", f32(0.001)),
        ("params", {"tau": 2}, "tau", 3),
        ("params", {"tau": True}, "tau", 3),
        ("params", {"tau": 2**32 - 1}, "tau", 2**32 - 1),
        ("params", {"tau": np.int64(100)}, "tau", 100),
        ("params", {"tau": np.float32(100.7)}, "tau", 100),  # not a float subclass: int()
        ("params", {"seed_min_neighbors": 0}, "seed_min_neighbors", 3),
        ("params", {"failrate_window": 7}, "failrate_window", 8),
        ("params", {"failrate_threshold": 0.2}, "failrate_threshold", 0.5),
        ("params", {"failrate_threshold": 1.0}, "failrate_threshold", f32(0.999)),
        ("params", {"seed_planarity_min": -1}, "seed_planarity_min", 0.0),
        ("params", {"seed_planarity_min": 2}, "seed_planarity_min", 1.0),
        ("params", {"seed_scattering_max": 5}, "seed_scattering_max", 1.0),
        ("params", {"verbose": None}, "verbose", False),
        ("params", {"verbose": 2}, "verbose", True),
        ("params", {"verbose": np.bool_(True)}, "verbose", True),
        ("params", {"perform_cca": 0.0}, "perform_cca", False),
        ("params", {"alpha_deg": 90}, "alpha_deg", 90.0),
        ("params", {"confidence": 5}, "confidence", 5.0),
        ("params", {"refit_multiplier": NAN}, "refit_multiplier", NAN),
        ("chunking", {"target_points_per_chunk": 0}, "target_points_per_chunk", 1),
        ("chunking", {"chunk_x": 0, "chunk_z": 0}, "chunk_x", 1),
        ("chunking", {"chunk_y": 5}, "chunk_y", 5),
        ("chunking", {"overlap_factor": 1.0}, "overlap_factor", 2.5),
        ("chunking", {"overlap_factor": NAN}, "overlap_factor", 2.5),
        ("chunking", {"mode": b"explicit"}, "mode", b"explicit"),
        ("chunking", {"mode": bytearray(b"Explicit")}, "mode", b"Explicit"),
        ("chunking", {"mode": "explicit"}, "mode", b"explicit"),
        ("merge", {"angle_deg": 120}, "angle_deg", 90.0),
        ("merge", {"angle_deg": -1}, "angle_deg", 0.0),
        ("merge", {"angle_deg": NAN}, "angle_deg", NAN),
        ("merge", {"distance_factor": -2}, "distance_factor", 0.0),
        ("merge", {"distance_factor": NAN}, "distance_factor", 0.0),
        ("merge", {"enabled": False}, "enabled", False),
    ],
)
def test_reader_values(section, given, key, expected):
    s = settings(**{section: given})
    value = s[section][key]
    assert_read_as(value, expected)


# The record holds radians: a given angle is the degrees times pi / 180 in 32-bit floats, and the
# default 0.4712389 is 27 degrees exactly, so the key's default gives the record's again.
@pytest.mark.parametrize(
    "alpha_deg, radians",
    [(None, f32(0.4712389)), (27, f32(0.4712389)), (90, f32(1.5707964)),
     (-10, f32(-10 * f32(3.1415927) / 180))],
)
def test_alpha_is_read_in_degrees(alpha_deg, radians):
    params = {} if alpha_deg is None else {"alpha_deg": alpha_deg}
    assert testing.tamsel_alpha_radians(params) == radians


@pytest.mark.parametrize(
    "params, local, glob",
    [
        ({"refine_unassigned": False}, True, False),
        ({"refine_unassigned": False, "global_reassign_enabled": True}, True, True),
        # Not even read, so not type-checked, when global_reassign_enabled is given.
        ({"refine_unassigned": "no", "global_reassign_enabled": False}, True, False),
        ({"global_reassign_enabled": False}, True, False),
        ({"local_reassign_enabled": False}, False, True),
    ],
)
def test_reassignment_switches(params, local, glob):
    s = settings(params)["params"]
    assert (s["local_reassign_enabled"], s["global_reassign_enabled"]) == (local, glob)
