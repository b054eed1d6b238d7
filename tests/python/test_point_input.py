import re

import numpy as np
import pytest

import _vanto_testing as testing


def test_float64_and_fortran_arrays_are_copied_unchanged(rng):
    coords = rng.normal(size=(50, 3))
    before = coords.copy()
    for given in (coords, np.asfortranarray(coords), coords.tolist()):
        copied = testing.load_points(given)
        assert copied.dtype == np.float32
        np.testing.assert_array_equal(copied, coords.astype(np.float32))
    np.testing.assert_array_equal(coords, before)


def test_empty_array_passes():
    assert testing.load_points(np.zeros((0, 3))).shape == (0, 3)


@pytest.mark.parametrize(
    "shape", [(5,), (5, 2), (5, 4), (5, 3, 1), ()], ids=lambda s: f"shape{s}"
)
def test_shape_errors_name_the_argument(shape):
    with pytest.raises(RuntimeError, match=re.escape("coords must be a (N,3) float array")):
        testing.load_points(np.zeros(shape))
    with pytest.raises(RuntimeError, match=re.escape("normals must be a (N,3) float array")):
        testing.resolve_normal_mode("use_provided", np.zeros(shape), 5)


def test_compute_ignores_normals_whatever_they_are():
    for normals in (None, "not an array", np.zeros((2, 2))):
        compute, loaded = testing.resolve_normal_mode("compute", normals, 5)
        assert compute and loaded.shape == (0, 3)


@pytest.mark.parametrize("mode", ["use_provided", "use_existing"])
def test_provided_normals_are_loaded_as_given(mode, capfd):
    normals = np.array([[0.0, 0.0, 2.0], [np.nan, 1.0, 0.0]])
    compute, loaded = testing.resolve_normal_mode(mode, normals, 2)
    assert not compute
    np.testing.assert_array_equal(loaded, normals.astype(np.float32))
    assert capfd.readouterr().out == "[test] provided\n"


@pytest.mark.parametrize(
    "mode, normals, rows, message",
    [
        ("Compute", None, 2, "normal_mode must be 'compute' or 'use_provided'"),
        ("", None, 2, "normal_mode must be 'compute' or 'use_provided'"),
        ("use_provided", None, 2, "normal_mode='use_provided' requires normals"),
        ("use_existing", None, 2, "normal_mode='use_provided' requires normals"),
        ("use_provided", np.zeros((3, 3)), 2, "normals must have the same number of rows as coords"),
        ("use_provided", np.zeros((3, 2)), 2, "normals must be a (N,3) float array"),
    ],
)
def test_normal_mode_errors(mode, normals, rows, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        testing.resolve_normal_mode(mode, normals, rows)


def test_unconvertible_normals_raise_numpy_error():
    with pytest.raises(ValueError):
        testing.resolve_normal_mode("use_provided", [[1.0, 2.0], [3.0]], 2)


def test_point_count_beyond_the_id_range_is_refused(tmp_path):
    # A sparse file maps 2**31 rows without touching memory; the count is checked before copying.
    huge = np.memmap(tmp_path / "huge.f32", dtype=np.float32, mode="w+", shape=(2**31, 3))
    with pytest.raises(RuntimeError, match="more than the 2147483647 points supported"):
        testing.load_points(huge)
    del huge
