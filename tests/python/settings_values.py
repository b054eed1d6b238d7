"""How the settings tests compare a value a reader gave with the value they expect."""

import math


def assert_read_as(value, expected):
    """`value` equals `expected` and has its Python type; an expected NaN takes any NaN."""
    if isinstance(expected, float) and math.isnan(expected):
        assert math.isnan(value)
    else:
        assert value == expected and type(value) is type(expected)
