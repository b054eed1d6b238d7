"""What every module has alike: its docstring and progress alias, and the progress API that the
four progress classes share. Each class's own methods are tested in its module's file."""

import re
import threading
import time

import numpy as np
import pytest

from synthetic import plane_patch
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


IN_USE = "progress object is in use by another call"
WAIT_SECONDS = 300


class HeldNormals:
    """Provided normals whose conversion waits until `let_go` is set: the call that converts them
    is held inside its argument checks, having taken its progress object, with the interpreter
    lock free for other threads."""

    def __init__(self, values):
        self.values = values
        self.entered, self.let_go = threading.Event(), threading.Event()

    def __array__(self, dtype=None, copy=None):
        self.entered.set()
        self.let_go.wait(WAIT_SECONDS)
        return self.values


def up(points):
    return np.tile(np.float32([0, 0, 1]), (len(points), 1))


def segment_planar_regions(points, progress, normals=None, mode="use_provided"):
    return tamsel.segment_planar_regions(points, up(points) if normals is None else normals, mode,
                                         {"epsilon": 0.05}, {"target_points_per_chunk": 4000},
                                         progress=progress)


def segment_planes(points, progress, normals=None, mode="use_provided"):
    return pellor.segment_planes(points, up(points) if normals is None else normals, mode,
                                 {"epsilon": 0.05}, progress)


def merge_planar_regions(points, progress):
    # A wide radius over few regions: the contact counting is long and polls the cancel often.
    labels = (np.arange(len(points)) % 8).astype(np.int32)
    return brennic.merge_planar_regions(points, labels, {"neighbor_radius": 0.1}, progress)


def compute_pcd_features(points, progress):
    index = features.compute_voxel_hash(points, 8.0)
    return features.compute_pcd_features(0.125, 0.125, points, index, progress)


class Held:
    """tamsel and pellor: the first call, on a small plane, is held while it converts its normals;
    it then runs to the end."""

    def __init__(self, call):
        self.call = call
        self.points = plane_patch(np.random.default_rng(1), (0, 0, 0), (1, 0, 0), (0, 1, 0), 2.0,
                                  2.0, 0.02)[0].astype(np.float32)
        self.normals = HeldNormals(up(self.points))

    def first(self, progress):
        return self.call(self.points, progress, self.normals)

    def under_way(self, progress):
        return self.normals.entered.is_set()

    def let_go(self, progress):
        self.normals.let_go.set()

    def check_first(self, progress, result):
        lone = type(progress)()
        self.call(self.points, lone)
        assert progress.done() == progress.total() == lone.total()

    def raise_after_taking(self, progress):
        with pytest.raises(RuntimeError, match=re.escape("normal_mode must be")):
            self.call(self.points, progress, mode="bad")


class Cancelled:
    """brennic and features: the first call, on many points, has far more work than the test
    waits for, and stops at the cancel requested once the other call has been refused."""

    def __init__(self, call, total):
        self.call, self.total = call, total
        self.points = np.random.default_rng(3).random((600_000, 3), dtype=np.float32)

    def first(self, progress):
        return self.call(self.points, progress)

    def under_way(self, progress):
        return progress.total() != 0

    def let_go(self, progress):
        progress.request_cancel()

    def check_first(self, progress, result):
        assert progress.total() == self.total(self.points)
        assert 0 <= progress.done() <= progress.total()
        if isinstance(progress, features.Progress):
            # Processed rows hold a unit normal, skipped ones stay zero; done counts the former.
            assert progress.done() == np.count_nonzero(np.any(result[1] != 0, axis=1))

    def raise_after_taking(self, progress):
        pass


# Each progress class, the call that takes it and how that call is kept running.
BORROWS = [
    pytest.param(tamsel.Progress, lambda: Held(segment_planar_regions), id="tamsel"),
    pytest.param(pellor.Progress, lambda: Held(segment_planes), id="pellor"),
    pytest.param(brennic.Progress, lambda: Cancelled(merge_planar_regions, lambda p: 4),
                 id="brennic"),
    pytest.param(features.Progress, lambda: Cancelled(compute_pcd_features, len), id="features"),
]


@pytest.mark.parametrize("progress_class, scenario", BORROWS)
def test_a_progress_object_serves_one_call_at_a_time(progress_class, scenario):
    s = scenario()
    other = plane_patch(np.random.default_rng(2), (0, 0, 0), (1, 0, 0), (0, 1, 0), 1.0, 1.0,
                        0.02)[0].astype(np.float32)
    reference = progress_class()
    s.call(other, reference)
    progress = progress_class()
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(s.first(progress)))
    thread.start()
    try:
        deadline = time.monotonic() + WAIT_SECONDS
        while not s.under_way(progress) and thread.is_alive() and time.monotonic() < deadline:
            time.sleep(0.001)
        assert s.under_way(progress)
        total = progress.total()
        # Refused before it resets the object or starts any work.
        with pytest.raises(RuntimeError, match="^" + re.escape(IN_USE) + "$"):
            s.call(other, progress)
        assert progress.total() == total
    finally:
        s.let_go(progress)
        thread.join(WAIT_SECONDS)
    assert not thread.is_alive() and len(outcome) == 1
    s.check_first(progress, outcome[0])
    # Once the first call has returned, and after a call that raised, the object serves as before.
    s.raise_after_taking(progress)
    s.call(other, progress)
    assert (progress.done(), progress.total()) == (reference.done(), reference.total())
