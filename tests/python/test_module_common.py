"""What every module has alike: its docstring and progress alias, and the progress API that the
four progress classes share. Each class's own methods are tested in its module's file."""

import re

import numpy as np
import pytest

from vanto import brennic, features, pellor, subsampling, tamsel

# Module, its docstring and the class its Progress alias names (None: it has no progress).
SURFACES = [
    (tamsel, "Planar region growing module", "_TamselProgress"),
    (pellor, "Plane-only RANSAC segmentation", "_PellorProgress"),
    (brennic, "Planar region merging for instance fields", "_BrennicProgress"),
    (features, "Point cloud feature utilities", "_FeaturesProgress"),
    (subsampling, "Spatial subsampling utilities", None),
]

PROGRESS_CLASSES = [
    pytest.param(module.Progress, id=module.__name__)
    for module, _, progress_class in SURFACES
    if progress_class is not None
]


@pytest.mark.parametrize(
    "module, doc, progress_class", SURFACES, ids=[m.__name__ for m, _, _ in SURFACES]
)
def test_module_surface(module, doc, progress_class):
    assert module.__doc__ == doc
    if progress_class is None:
        assert not hasattr(module, "Progress")
    else:
        assert module.Progress is getattr(module, progress_class)


@pytest.mark.parametrize("progress_class", PROGRESS_CLASSES)
def test_new_progress_is_zero(progress_class):
    p = progress_class()
    assert (p.done(), p.total(), p.cancelled()) == (0, 0, False)


@pytest.mark.parametrize("progress_class", PROGRESS_CLASSES)
def test_reset_clears_a_cancel_request(progress_class):
    p = progress_class()
    p.request_cancel()
    assert p.cancelled()
    p.reset(7)
    assert (p.done(), p.total(), p.cancelled()) == (0, 7, False)


@pytest.mark.parametrize("progress_class", PROGRESS_CLASSES)
@pytest.mark.parametrize("total, expected", [(-1, -1), (-3, -3), (True, 1)])
def test_reset_takes_any_integer(progress_class, total, expected):
    p = progress_class()
    p.reset(total)
    assert p.total() == expected


@pytest.mark.parametrize("progress_class", PROGRESS_CLASSES)
@pytest.mark.parametrize("bad", [2.5, "3", None, 2**63])
def test_reset_refuses_non_integers(progress_class, bad):
    with pytest.raises(TypeError):
        progress_class().reset(bad)


POINTS = np.random.default_rng(0).uniform(0.0, 1.0, (50, 3)).astype(np.float32)

# Every call that takes a progress object, another module's progress class, and the error that a
# wrong object raises: the binding layer's TypeError where the signature names the class, a
# RuntimeError after the settings are read in brennic.
PROGRESS_CALLS = [
    pytest.param(lambda p: tamsel.segment_planar_regions(POINTS, progress=p), pellor.Progress,
                 TypeError, id="tamsel"),
    pytest.param(lambda p: pellor.segment_planes(POINTS, progress=p), brennic.Progress,
                 TypeError, id="pellor"),
    pytest.param(lambda p: brennic.merge_planar_regions(POINTS, np.zeros(50), progress=p),
                 features.Progress, RuntimeError, id="brennic"),
    pytest.param(lambda p: features.compute_pcd_features(
                     0.2, 0.2, POINTS, features.compute_voxel_hash(POINTS, 5.0), p),
                 tamsel.Progress, TypeError, id="features"),
]


@pytest.mark.parametrize("call, foreign, error", PROGRESS_CALLS)
@pytest.mark.parametrize("wrong", ["object", "str", "foreign"])
def test_a_wrong_progress_object_is_refused(call, foreign, error, wrong):
    progress = {"object": object, "str": lambda: "progress", "foreign": foreign}[wrong]()
    if error is TypeError:
        message = "incompatible function arguments"
    else:
        message = "^" + re.escape(f"Unable to cast Python instance of type {type(progress)} to "
                                  "brennic.Progress (argument 'progress')") + "$"
    with pytest.raises(error, match=message):
        call(progress)
