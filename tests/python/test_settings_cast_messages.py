"""A settings value of the wrong type is refused with the binding layer's cast opening, followed by
the type its reader expects, the key and the argument name of the dictionary that held it, for
every reader of every module's settings dictionaries."""

import re

import numpy as np
import pytest

from vanto import brennic, pellor, tamsel

POINTS = np.zeros((4, 3), np.float32)

CALLS = {
    "segment_planar_regions": lambda **settings: tamsel.segment_planar_regions(POINTS, **settings),
    "SeededGrower": lambda **settings: tamsel.SeededGrower(POINTS, **settings),
    "segment_planes": lambda **settings: pellor.segment_planes(POINTS, **settings),
    "merge_planar_regions": lambda **settings: brennic.merge_planar_regions(
        POINTS, np.zeros(len(POINTS), np.int32), **settings),
}


def message(value, expected, key, dictionary):
    """The whole cast error, as a pattern."""
    text = (f"Unable to cast Python instance of type {type(value)} to {expected} "
            f"(key '{key}' of {dictionary})")
    return f"^{re.escape(text)}$"


@pytest.mark.parametrize(
    "call, dictionary, key, value, expected",
    [
        ("segment_planar_regions", "params", "epsilon", "x", "float"),
        ("segment_planar_regions", "params", "epsilon", None, "float"),
        ("segment_planar_regions", "params", "confidence", "high", "float"),
        ("segment_planar_regions", "params", "tau", 80.0, "uint32"),
        ("segment_planar_regions", "params", "tau", -5, "uint32"),
        ("segment_planar_regions", "params", "tau", 2**32, "uint32"),
        ("segment_planar_regions", "params", "first_refit", -1, "uint32"),
        ("segment_planar_regions", "params", "first_refit", np.float64(4), "uint32"),
        ("segment_planar_regions", "params", "verbose", "yes", "bool"),
        ("segment_planar_regions", "params", "verbose", [], "bool"),
        ("segment_planar_regions", "params", "local_reassign_enabled", [], "bool"),
        ("segment_planar_regions", "params", "global_reassign_enabled", "no", "bool"),
        ("segment_planar_regions", "params", "refine_unassigned", "no", "bool"),
        ("segment_planar_regions", "chunking", "enabled", "yes", "bool"),
        ("segment_planar_regions", "chunking", "mode", 3, "str"),
        ("segment_planar_regions", "chunking", "chunk_x", 1.5, "uint32"),
        ("segment_planar_regions", "chunking", "overlap_factor", None, "float"),
        ("segment_planar_regions", "merge", "enabled", [], "bool"),
        ("segment_planar_regions", "merge", "angle_deg", "5", "float"),
        ("SeededGrower", "params", "alpha_deg", None, "float"),
        ("SeededGrower", "params", "failrate_window", np.float64(64), "uint32"),
        ("SeededGrower", "params", "perform_cca", "yes", "bool"),
        ("segment_planes", "params", "epsilon", None, "float"),
        ("segment_planes", "params", "probability", "0.5", "float"),
        ("segment_planes", "params", "cluster_epsilon", [1.0], "float"),
        ("segment_planes", "params", "min_points", 150.0, "uint32"),
        ("segment_planes", "params", "max_iterations_per_plane", np.float64(100), "uint32"),
        ("segment_planes", "params", "seed", -1, "uint32"),
        ("segment_planes", "params", "seed", 2**32, "uint32"),
        ("merge_planar_regions", "params", "neighbor_radius", "x", "float"),
        ("merge_planar_regions", "params", "neighbor_radius", [0.05], "float"),
        ("merge_planar_regions", "params", "normal_angle_deg", None, "float"),
        ("merge_planar_regions", "params", "min_contact_points", 2.5, "int32"),
        ("merge_planar_regions", "params", "min_contact_points", np.float64(3), "int32"),
        ("merge_planar_regions", "params", "min_contact_points", 2**31, "int32"),
        ("merge_planar_regions", "params", "min_region_size", 2.5, "int32"),
        ("merge_planar_regions", "params", "min_region_size", 2**31, "int32"),
        ("merge_planar_regions", "params", "min_region_size", -(2**31) - 1, "int32"),
        ("merge_planar_regions", "params", "min_region_size", "20", "int32"),
    ],
)
def test_cast_error_names_the_expected_type_key_and_dictionary(call, dictionary, key, value,
                                                              expected):
    with pytest.raises(RuntimeError, match=message(value, expected, key, dictionary)):
        CALLS[call](**{dictionary: {key: value}})


# The dictionaries are read in the order of their call's arguments, the keys of each in the
# order of its reader, whatever the order they were written in; tamsel reads the reassignment
# switches of `params` last.
@pytest.mark.parametrize(
    "call, dictionaries, dictionary, key, expected",
    [
        ("segment_planar_regions", {"params": {"tau": 80.0, "epsilon": "x"}},
         "params", "epsilon", "float"),
        ("segment_planar_regions", {"merge": {"enabled": []}, "chunking": {"mode": 3}},
         "chunking", "mode", "str"),
        ("segment_planar_regions",
         {"params": {"local_reassign_enabled": []}, "merge": {"angle_deg": "5"}},
         "merge", "angle_deg", "float"),
        ("segment_planes", {"params": {"seed": -1, "epsilon": "x"}}, "params", "epsilon", "float"),
        ("segment_planes", {"params": {"seed": "x", "max_iterations_per_plane": 1.5}},
         "params", "max_iterations_per_plane", "uint32"),
        ("merge_planar_regions", {"params": {"min_region_size": 2.5, "neighbor_radius": []}},
         "params", "neighbor_radius", "float"),
    ],
)
def test_the_first_value_read_that_fails_is_named(call, dictionaries, dictionary, key, expected):
    value = dictionaries[dictionary][key]
    with pytest.raises(RuntimeError, match=message(value, expected, key, dictionary)):
        CALLS[call](**dictionaries)
