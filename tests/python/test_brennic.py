"""The brennic module's surface: progress object, argument checks and settings."""

import math
import re

import numpy as np
import pytest

import _vanto_testing as testing
from settings_values import assert_read_as
from vanto import brennic

CAST = "Unable to cast Python instance of type "
NAN = float("nan")


def f32(x):
    return float(np.float32(x))


def test_progress_stage_is_idle_when_new_and_after_a_reset():
    p = brennic.Progress()
    assert p.stage() == "Idle"
    p.reset(7)
    assert p.stage() == "Idle"


def two_points():
    return np.zeros((2, 3)), np.array([0, 1])


@pytest.mark.parametrize(
    "coords, labels, message",
    [
        (np.zeros((4, 2)), np.zeros((4, 2)), "coords must be a (N,3) float array"),
        (np.zeros(4), np.zeros(4), "coords must be a (N,3) float array"),
        (np.zeros((4, 3)), np.zeros((4, 2)), "labels must be a (N,) or (N,1) int array"),
        (np.zeros((4, 3)), np.zeros((4, 1, 1)), "labels must be a (N,) or (N,1) int array"),
        (np.zeros((4, 3)), np.int32(3), "labels must be a (N,) or (N,1) int array"),
        (np.zeros((4, 3)), np.zeros(5), "labels length must match coords row count"),
        (np.zeros((4, 3)), np.zeros((3, 1)), "labels length must match coords row count"),
    ],
)
def test_array_checks_in_order(coords, labels, message):
    # A bad settings value and a bad progress object come later in the checks.
    with pytest.raises(RuntimeError, match=re.escape(message)):
        brennic.merge_planar_regions(
            coords, labels, {"min_region_size": 2.5}, progress=object()
        )


@pytest.mark.parametrize(
    "params, progress, type_text",
    [
        ({"min_contact_points": 2.5}, object(),
         "<class 'float'> to int32 (key 'min_contact_points' of params)"),
        ({"neighbor_radius": "x", "min_region_size": 2.5}, None,
         "<class 'str'> to float (key 'neighbor_radius' of params)"),
        ({"min_region_size": 2**31}, None,
         "<class 'int'> to int32 (key 'min_region_size' of params)"),
    ],
)
def test_settings_then_progress_raise_the_cast_error(params, progress, type_text):
    coords, labels = two_points()
    with pytest.raises(RuntimeError, match="^" + re.escape(CAST + type_text)):
        brennic.merge_planar_regions(coords, labels, params, progress)


def incompatible(*args):
    """The binding layer's TypeError text for a call of merge_planar_regions with `args`."""
    return (
        "merge_planar_regions(): incompatible function arguments. The following argument types"
        " are supported:\n    1. (coords: typing.Annotated[numpy.typing.ArrayLike, numpy.float32],"
        " labels: typing.Annotated[numpy.typing.ArrayLike, numpy.int32], params: dict = {},"
        " progress: object = None) -> tuple\n\nInvoked with: " + ", ".join(map(repr, args))
    )


def test_unconvertible_arguments_raise_type_error():
    coords, labels = two_points()
    for args in [(coords, labels, None), (coords, labels, []), ("abc", labels)]:
        with pytest.raises(TypeError, match="^" + re.escape(incompatible(*args)) + "$"):
            brennic.merge_planar_regions(*args)


def test_a_subclass_of_the_progress_class_is_accepted():
    class Mine(brennic.Progress):
        pass

    p = Mine()
    coords, labels = two_points()
    brennic.merge_planar_regions(coords, labels, progress=p)
    assert p.stage() == "Done"


def test_inputs_are_converted_and_never_written():
    coords = np.array([[0.0, 0.0, 0.0], [5.0, 0.0, 0.0], [9.0, 0.0, 0.0]])  # float64
    labels = np.array([[4.7], [-3.2], [4.1]])  # float (N,1): truncated toward zero
    labels.setflags(write=False)
    before = coords.copy(), labels.copy()
    out, stats = brennic.merge_planar_regions(coords, labels)
    assert out.dtype == np.int32 and out.shape == (3,)
    np.testing.assert_array_equal(out, [0, -1, 0])
    assert stats["num_input_regions"] == 1
    np.testing.assert_array_equal(coords, before[0])
    np.testing.assert_array_equal(labels, before[1])


RANGE = "labels must lie in the int32 range [-2147483648, 2147483647], found "
DTYPE = "labels must be an integer, bool or float array, found dtype "
COMPLEX_CAST = pytest.mark.filterwarnings("ignore::numpy.exceptions.ComplexWarning")


@pytest.mark.parametrize(
    "dtype, value",
    [
        (np.int64, 2**32),  # would wrap to 0 and join region 0 untested
        (np.int64, 2**31 + 5),  # would wrap to a negative label: "no region"
        (np.int64, -(2**31) - 1),
        (np.uint32, 2**31),
        (np.uint64, 2**64 - 1),
    ],
)
def test_integer_labels_beyond_int32_raise(dtype, value):
    coords = np.zeros((3, 3))
    labels = np.array([0, value, 0], dtype=dtype)
    with pytest.raises(RuntimeError, match=re.escape(RANGE + str(value))):
        brennic.merge_planar_regions(coords, labels)


@pytest.mark.parametrize("dtype", [np.int64, np.uint32, np.uint64, np.int16, np.uint8, bool])
def test_integer_labels_within_int32_are_taken_as_they_are(dtype):
    rng = np.random.default_rng(3)
    coords = rng.uniform(0, 1, (200, 3))
    top = 1 if dtype is bool else 2**31 - 1 if np.iinfo(dtype).max >= 2**31 else 100
    labels = rng.choice([0, 7, top], 200).astype(dtype)
    expected, _ = brennic.merge_planar_regions(coords, labels.astype(np.int32))
    out, stats = brennic.merge_planar_regions(coords, labels)
    np.testing.assert_array_equal(out, expected)
    assert stats["num_input_regions"] == len(np.unique(labels))


@pytest.mark.parametrize(
    "labels, error, message",
    [
        # What numpy makes no int32 array of fails the conversion, like any other argument.
        ("abc", TypeError, None),
        (None, TypeError, None),
        (object(), TypeError, None),
        (np.array([None, None, None]), TypeError, None),
        (np.array(["a", "b", "c"], dtype=object), TypeError, None),
        (np.array(["a", "b", "c"]), TypeError, None),
        (np.array([0, 2**70, 0], dtype=object), TypeError, None),
        (np.array([0, 2**40, 0], dtype=object), TypeError, None),
        # Not numbers on a line: numpy's cast would drop an imaginary part, turn a complex NaN
        # or 3e9 into "no region" and NaT into region 0. Its ComplexWarning is no error outside
        # this suite, so it must not be what refuses complex labels.
        pytest.param([0, 1 + 2j, 0], TypeError, DTYPE + "complex128", marks=COMPLEX_CAST),
        pytest.param(np.array([0, NAN, 0], np.complex64), TypeError, DTYPE + "complex64",
                     marks=COMPLEX_CAST),
        pytest.param(np.array([0, 3e9, 0], np.complex128), TypeError, DTYPE + "complex128",
                     marks=COMPLEX_CAST),
        (np.array(["NaT", "2020-01-01", "NaT"], "datetime64[D]"), TypeError,
         DTYPE + "datetime64[D]"),
        (np.array([0, 1, "NaT"], "timedelta64[s]"), TypeError, DTYPE + "timedelta64[s]"),
        # Floats that truncate to no int32 value would become "no region". The suite turns
        # warnings into errors, so these messages also show that numpy's cast warning is not raised.
        (np.array([0.0, NAN, 0.0]), RuntimeError, RANGE + "nan"),
        ([0.0, NAN, 1.0], RuntimeError, RANGE + "nan"),
        (np.array([0.0, math.inf, 0.0]), RuntimeError, RANGE + "inf"),
        (np.array([0.0, -math.inf, 0.0], np.float32), RuntimeError, RANGE + "-inf"),
        (np.array([0.0, math.inf, 0.0], np.float16), RuntimeError, RANGE + "inf"),
        (np.array([0.0, 3e9, 0.0], np.float32), RuntimeError, RANGE + "3000000000.0"),
        (np.array([0.0, 2.0**31, 0.0]), RuntimeError, RANGE + "2147483648.0"),
        (np.array([0.0, -(2.0**31) - 1, 0.0]), RuntimeError, RANGE + "-2147483649.0"),
        (np.array([0.0, 1e300, 0.0]), RuntimeError, RANGE + "1e+300"),
    ],
)
def test_labels_that_give_no_int32_label_raise(labels, error, message):
    coords = np.zeros((3, 3))
    expected = incompatible(coords, labels) if message is None else message
    with pytest.raises(error, match="^" + re.escape(expected) + "$"):
        brennic.merge_planar_regions(coords, labels)


@pytest.mark.parametrize(
    "labels, taken",
    [
        (np.array([2147483647.9, -2147483648.9, 7.0]), [2**31 - 1, -(2**31), 7]),
        (np.array([7.5, -0.5, -1.0], np.float32), [7, 0, -1]),
        (np.array([7, 0, -1], dtype=object), [7, 0, -1]),
        (np.array(["7", "0", "-1"]), [7, 0, -1]),
    ],
)
def test_labels_that_convert_to_int32_are_taken(labels, taken):
    coords = np.array([[0.0, 0.0, 0.0], [5.0, 0.0, 0.0], [9.0, 0.0, 0.0]])
    expected, _ = brennic.merge_planar_regions(coords, np.array(taken, np.int32))
    out, stats = brennic.merge_planar_regions(coords, labels)
    np.testing.assert_array_equal(out, expected)
    assert stats["num_input_regions"] == sum(t >= 0 for t in taken)


def test_empty_input():
    p = brennic.Progress()
    out, stats = brennic.merge_planar_regions(np.zeros((0, 3)), np.zeros(0, np.int32), progress=p)
    assert out.dtype == np.int32 and out.shape == (0,)
    assert list(stats) == [
        "num_points",
        "num_input_regions",
        "num_planar_regions",
        "num_adjacency_pairs",
        "num_merge_candidates",
        "num_output_regions",
        "elapsed_seconds",
        "cancelled",
    ]
    assert all(stats[k] == 0 for k in list(stats)[:6]) and stats["cancelled"] is False
    assert type(stats["elapsed_seconds"]) is float
    assert (p.done(), p.total(), p.stage(), p.cancelled()) == (4, 4, "Done", False)


@pytest.mark.parametrize(
    "given, key, expected",
    [
        ({"neighbor_radius": 0}, "neighbor_radius", f32(1e-6)),
        ({"neighbor_radius": NAN}, "neighbor_radius", f32(1e-6)),
        ({"neighbor_radius": 1}, "neighbor_radius", 1.0),
        ({"neighbor_radius": np.float64(0.25)}, "neighbor_radius", 0.25),
        ({"min_contact_points": 0}, "min_contact_points", 1),
        ({"min_contact_points": True}, "min_contact_points", 1),
        ({"min_contact_points": -(2**31)}, "min_contact_points", 1),
        ({"min_contact_points": 2**31 - 1}, "min_contact_points", 2**31 - 1),
        ({"min_contact_points": np.int64(9)}, "min_contact_points", 9),
        ({"min_region_size": -5}, "min_region_size", 1),
        ({"min_region_size": 1}, "min_region_size", 1),
        ({"planarity_threshold": 1.5}, "planarity_threshold", 1.0),
        ({"planarity_threshold": -0.5}, "planarity_threshold", 0.0),
        ({"planarity_threshold": NAN}, "planarity_threshold", NAN),
        ({"normal_angle_deg": 120}, "normal_angle_deg", 90.0),
        ({"normal_angle_deg": -3}, "normal_angle_deg", 0.0),
        ({"normal_angle_deg": NAN}, "normal_angle_deg", NAN),
        ({"plane_distance_threshold": -1}, "plane_distance_threshold", 0.0),
        ({"plane_distance_threshold": NAN}, "plane_distance_threshold", 0.0),
    ],
)
def test_settings_values_and_clamps(given, key, expected):
    value = testing.brennic_merge_params(given)[key]
    assert_read_as(value, expected)
