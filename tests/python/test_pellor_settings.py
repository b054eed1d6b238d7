import math
import struct

import numpy as np
import pytest

import _vanto_testing as testing
from settings_values import assert_read_as

NAN = float("nan")


def f32(x):
    return float(np.float32(x))


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


# The float bounds are 32-bit values: 1e-6 is 0x358637BD, 89.9 is 0x42B3CCCD and the upper
# probability bound 0x3F7FFFEF.
@pytest.mark.parametrize(
    "given, key, expected_bits",
    [
        ({"epsilon": 0}, "epsilon", 0x358637BD),
        ({"epsilon": NAN}, "epsilon", 0x358637BD),
        ({"epsilon": -1}, "epsilon", 0x358637BD),
        ({"epsilon": from_bits(0x358637BD)}, "epsilon", 0x358637BD),
        ({"epsilon": from_bits(0x358637BE)}, "epsilon", 0x358637BE),
        ({"normal_threshold_deg": 120}, "normal_threshold_deg", 0x42B3CCCD),
        ({"normal_threshold_deg": from_bits(0x42B3CCCC)}, "normal_threshold_deg", 0x42B3CCCC),
        ({"probability": 1.0}, "probability", 0x3F7FFFEF),
        ({"probability": 0.9999995}, "probability", 0x3F7FFFEF),
        ({"probability": from_bits(0x3F7FFFEE)}, "probability", 0x3F7FFFEE),
        ({"probability": 0}, "probability", 0x358637BD),
        ({"probability": from_bits(0x358637BC)}, "probability", 0x358637BD),
    ],
)
def test_float_bounds_are_bit_exact(given, key, expected_bits):
    assert bits(testing.pellor_settings(given)[key]) == expected_bits


@pytest.mark.parametrize(
    "given, key, expected",
    [
        ({"epsilon": 1}, "epsilon", 1.0),
        ({"epsilon": np.float64(0.5)}, "epsilon", 0.5),
        ({"epsilon": 1e40}, "epsilon", math.inf),
        ({"normal_threshold_deg": -5}, "normal_threshold_deg", 0.0),
        ({"normal_threshold_deg": NAN}, "normal_threshold_deg", NAN),
        ({"probability": NAN}, "probability", NAN),
        ({"cluster_epsilon": NAN}, "cluster_epsilon", NAN),
        ({"cluster_epsilon": -7}, "cluster_epsilon", -7.0),
        ({"cluster_epsilon": 1e-9}, "cluster_epsilon", f32(1e-9)),
        ({"min_points": 1}, "min_points", 3),
        ({"min_points": 0}, "min_points", 3),
        ({"min_points": True}, "min_points", 3),
        ({"min_points": np.int64(150)}, "min_points", 150),
        ({"max_iterations_per_plane": 10}, "max_iterations_per_plane", 100),
        ({"max_iterations_per_plane": 2**32 - 1}, "max_iterations_per_plane", 2**32 - 1),
        ({"seed": 0}, "seed", 0),
        ({"seed": 2**32 - 1}, "seed", 2**32 - 1),
    ],
)
def test_reader_values(given, key, expected):
    value = testing.pellor_settings(given)[key]
    assert_read_as(value, expected)
