import math
import re
import threading
import time

import numpy as np
import pytest
from synthetic import box_cloud, plane_patch

from vanto import pellor, tamsel

CAST = "Unable to cast Python instance of type "
# Box faces 0.02 apart with 0.0005 noise: inliers within 0.002 of a plane, neighbourhoods of
# squared radius 0.002 (about 0.045).
BOX_PARAMS = {"epsilon": 0.002}
STATS_KEYS = ["num_points", "num_planes", "num_unassigned", "elapsed_seconds", "cancelled", "planes"]
PLANE_KEYS = ["centroid", "normal", "d", "size"]


@pytest.fixture(scope="module")
def box():
    points, faces, normals = box_cloud(np.random.default_rng(7))
    return points, faces, normals


def face_offsets(points, faces, normals):
    """d of n . p + d = 0 for each face, from the noise-free coordinate of its points."""
    return np.array([-np.median(points[faces == k] @ normals[k]) for k in range(len(normals))])


def match_faces(stats, points, faces, normals):
    """For each box face, the plane nearest to it (normals within 10 degrees, then the smallest
    offset error), with the angle in degrees and the offset error once the plane is oriented as
    the face."""
    offsets = face_offsets(points, faces, normals)
    matched = []
    for k, n in enumerate(normals):
        best = None
        for index, p in enumerate(stats["planes"]):
            cosine = np.dot(p["normal"], n)
            if abs(cosine) < math.cos(math.radians(10)):
                continue
            offset_error = abs(np.sign(cosine) * p["d"] - offsets[k])
            angle = math.degrees(math.acos(min(1.0, abs(cosine))))
            if best is None or offset_error < best[2]:
                best = (index, angle, offset_error)
        matched.append(best)
    return matched


def check_checksums(labels, stats):
    assert labels.dtype == np.int32 and labels.shape == (stats["num_points"],)
    sizes = [p["size"] for p in stats["planes"]]
    assert sum(sizes) + stats["num_unassigned"] == stats["num_points"]
    assert np.array_equal(np.bincount(labels[labels >= 0], minlength=len(sizes)), sizes)
    assert stats["num_unassigned"] == int(np.sum(labels < 0))


def test_progress_search_counters_when_new_and_after_a_reset():
    p = pellor.Progress()
    assert (p.stage(), p.planes_found(), p.active_points_remaining(), p.current_best_support()) == (
        "Idle", 0, 0, 0)
    p.reset(7)
    assert (p.active_points_remaining(), p.stage()) == (7, "Idle")
    p.reset(-3)
    assert p.active_points_remaining() == -3


@pytest.mark.parametrize(
    "kwargs",
    [
        {"progress": tamsel.Progress()},
        {"progress": object()},
        {"params": []},
        {"normal_mode": 3},
    ],
)
def test_unconvertible_arguments_raise_type_error(kwargs):
    with pytest.raises(TypeError):
        pellor.segment_planes(np.zeros((4, 3), np.float32), **kwargs)


@pytest.mark.parametrize("provided", [False, True])
def test_box_gives_its_six_planes(box, provided):
    points, faces, normals = box
    if provided:
        labels, stats = pellor.segment_planes(points, normals[faces], "use_provided", BOX_PARAMS)
    else:
        labels, stats = pellor.segment_planes(points, params=BOX_PARAMS)
    check_checksums(labels, stats)
    matched = match_faces(stats, points, faces, normals)
    assert sorted(m[0] for m in matched) == list(range(6))
    for k, (plane, angle, offset_error) in enumerate(matched):
        assert angle < 0.1
        assert offset_error < 0.0005
        members = labels == plane
        true_count = np.sum(faces == k)
        assert np.sum(members & (faces == k)) >= 0.99 * np.sum(members)
        assert np.sum(members) >= (0.99 if provided else 0.9) * true_count
    # Points near the edges whose computed normals lean over form no further large plane.
    assert all(p["size"] < 0.1 * len(points) for p in stats["planes"][6:])


def test_same_seed_same_result_and_other_seeds_same_planes(box):
    points, faces, normals = box
    runs = {}
    for seed in (0, 0, 1, 2):
        labels, stats = pellor.segment_planes(points, params={**BOX_PARAMS, "seed": seed})
        if seed in runs:
            assert np.array_equal(labels, runs[seed][0])
            assert stats["planes"] == runs[seed][1]["planes"]
        runs[seed] = (labels, stats)
    for seed, (labels, stats) in runs.items():
        matched = match_faces(stats, points, faces, normals)
        assert sorted(m[0] for m in matched) == list(range(6)), seed
        assert all(angle < 0.1 and offset < 0.0005 for _, angle, offset in matched), seed


def test_statistics_and_plane_dicts(box):
    points, _, _ = box
    labels, stats = pellor.segment_planes(points.astype(np.float64), params=BOX_PARAMS)
    assert list(stats) == STATS_KEYS
    assert stats["num_points"] == len(points) and stats["num_planes"] == len(stats["planes"])
    assert isinstance(stats["elapsed_seconds"], float) and stats["cancelled"] is False
    for plane in stats["planes"]:
        assert list(plane) == PLANE_KEYS
        values = [*plane["centroid"], *plane["normal"], plane["d"]]
        assert all(type(v) is float and v == float(np.float32(v)) for v in values)
        assert len(plane["centroid"]) == len(plane["normal"]) == 3
        assert math.isclose(np.linalg.norm(plane["normal"]), 1.0, rel_tol=1e-6)
        assert math.isclose(np.dot(plane["normal"], plane["centroid"]), -plane["d"], abs_tol=1e-6)
        assert type(plane["size"]) is int


@pytest.mark.parametrize("mode, line", [("compute", "Computing"), ("use_provided", "Using provided")])
def test_log_lines(box, capfd, mode, line):
    points, faces, normals = box
    _, stats = pellor.segment_planes(points, normals[faces], mode, BOX_PARAMS)
    out, err = capfd.readouterr()
    assert out.splitlines() == [
        f"[pellor] {line} normals...",
        f"[pellor] Done in {stats['elapsed_seconds']:g}s",
    ]
    assert err == ""


def test_empty_and_tiny_clouds():
    labels, stats = pellor.segment_planes(np.zeros((0, 3), np.float32))
    assert labels.dtype == np.int32 and labels.shape == (0,)
    assert {k: stats[k] for k in STATS_KEYS if k != "elapsed_seconds"} == {
        "num_points": 0, "num_planes": 0, "num_unassigned": 0, "cancelled": False, "planes": []}
    pts, _ = plane_patch(np.random.default_rng(1), (0, 0, 0), (1, 0, 0), (0, 1, 0), 0.2, 0.2, 0.03)
    labels, stats = pellor.segment_planes(pts)  # 49 points: fewer than min_points
    assert np.all(labels == -1) and stats["num_planes"] == 0


def test_inputs_are_not_written(box):
    points, faces, normals = box
    points64, normals64 = points.copy(), normals[faces]
    params = {"epsilon": 0.002, "min_points": 1}
    pellor.segment_planes(points64, normals64, "use_existing", params)
    assert np.array_equal(points64, points) and np.array_equal(normals64, normals[faces])
    assert params == {"epsilon": 0.002, "min_points": 1}


N = 50
POINTS = np.random.default_rng(3).random((N, 3)).astype(np.float32)


@pytest.mark.parametrize(
    "normals, mode, error, message",
    [
        (None, "use_provided", RuntimeError, "normal_mode='use_provided' requires normals"),
        (None, "use_existing", RuntimeError, "normal_mode='use_provided' requires normals"),
        (np.zeros((N, 2)), "use_provided", RuntimeError, "normals must be a (N,3) float array"),
        (np.zeros(3 * N), "use_provided", RuntimeError, "normals must be a (N,3) float array"),
        (np.zeros((N - 1, 3)), "use_provided", RuntimeError,
         "normals must have the same number of rows as coords"),
        ([["a", "b", "c"]] * N, "use_provided", ValueError, "could not convert string to float"),
        (np.zeros((N, 3)), "Compute", RuntimeError, "normal_mode must be 'compute' or 'use_provided'"),
        (None, "", RuntimeError, "normal_mode must be 'compute' or 'use_provided'"),
    ],
)
def test_normal_errors_follow_the_progress_reset(normals, mode, error, message):
    progress = pellor.Progress()
    progress.request_cancel()
    with pytest.raises(error, match=re.escape(message)):
        pellor.segment_planes(POINTS, normals, mode, progress=progress)
    assert (progress.total(), progress.stage(), progress.cancelled()) == (N, "Idle", False)
    assert progress.active_points_remaining() == N


@pytest.mark.parametrize(
    "coords, params, error, message",
    [
        (np.zeros((N, 2)), {}, RuntimeError, "coords must be a (N,3) float array"),
        ([1.0, 2.0, 3.0], {}, RuntimeError, "coords must be a (N,3) float array"),
        (POINTS, {"min_points": 150.0}, RuntimeError, f"{CAST}<class 'float'>"),
        (POINTS, {"epsilon": None}, RuntimeError, f"{CAST}<class 'NoneType'>"),
    ],
)
def test_coords_and_params_errors_leave_progress_alone(coords, params, error, message):
    progress = pellor.Progress()
    progress.reset(5)
    progress.request_cancel()
    with pytest.raises(error, match=re.escape(message)):
        # Normals are not examined in "compute" mode, whatever they are.
        pellor.segment_planes(coords, "not an array", params=params, progress=progress)
    assert (progress.total(), progress.cancelled()) == (5, True)


@pytest.mark.parametrize("shape_ok", [False, True])
def test_compute_mode_ignores_normals(box, shape_ok):
    points, _, _ = box
    expected, expected_stats = pellor.segment_planes(points, params=BOX_PARAMS)
    if shape_ok:
        # Random directions: used as given, they would reject most samples and inliers.
        garbage = np.random.default_rng(5).normal(size=points.shape).astype(np.float32)
        garbage /= np.linalg.norm(garbage, axis=1, keepdims=True)
        used, _ = pellor.segment_planes(points, garbage, "use_provided", BOX_PARAMS)
        assert not np.array_equal(used, expected)
    else:
        garbage = np.zeros((3, 2))
    labels, stats = pellor.segment_planes(points, garbage, b"compute", BOX_PARAMS)
    assert np.array_equal(labels, expected)
    assert stats["planes"] == expected_stats["planes"]


def test_cancel_before_the_call_is_cleared(box):
    points, _, _ = box
    progress = pellor.Progress()
    progress.request_cancel()
    labels, stats = pellor.segment_planes(points, params=BOX_PARAMS, progress=progress)
    assert stats["cancelled"] is False and stats["num_planes"] >= 6
    assert progress.stage() == "Done" and progress.done() == progress.total() == len(points)
    assert progress.planes_found() == stats["num_planes"]
    assert progress.active_points_remaining() == stats["num_unassigned"]
    assert progress.current_best_support() == 0


@pytest.fixture(scope="module")
def dense_box():
    """A box of about 237,000 points: a call lasts long enough to be watched."""
    points, _, _ = box_cloud(np.random.default_rng(11), spacing=0.005, noise=0.0002)
    return points


DENSE_PARAMS = {"epsilon": 0.0005}


class Watcher(threading.Thread):
    """Polls a progress object while a call runs; calls `cancel_when(record)` on every change."""

    def __init__(self, progress, cancel_when=lambda record: False):
        super().__init__()
        self.progress, self.cancel_when, self.records, self.stop = progress, cancel_when, [], False

    def poll(self):
        p = self.progress
        record = (p.stage(), p.planes_found(), p.active_points_remaining(),
                  p.current_best_support())
        if not self.records or self.records[-1] != record:
            self.records.append(record)
            if self.cancel_when(record):
                p.request_cancel()

    def run(self):
        while not self.stop:
            self.poll()
            time.sleep(0.0002)


def watched_call(points, watcher):
    watcher.start()
    try:
        return pellor.segment_planes(points, params=DENSE_PARAMS, progress=watcher.progress)
    finally:
        watcher.stop = True
        watcher.join()
        watcher.poll()


def test_progress_is_visible_from_another_thread(dense_box):
    watcher = Watcher(pellor.Progress())
    labels, stats = watched_call(dense_box, watcher)
    check_checksums(labels, stats)
    stages = [r[0] for r in watcher.records]
    assert "Computing normals..." in stages and "Searching plane 2..." in stages
    assert stages[-1] == "Done"
    assert len({r[1] for r in watcher.records}) >= 3
    assert len({r[2] for r in watcher.records}) >= 3
    assert max(r[3] for r in watcher.records) > 0
    assert stats["cancelled"] is False


def test_cancel_during_the_search_keeps_the_planes_found(dense_box):
    watcher = Watcher(pellor.Progress(), cancel_when=lambda r: r[1] >= 2)
    labels, stats = watched_call(dense_box, watcher)
    check_checksums(labels, stats)
    assert stats["cancelled"] is True
    assert 2 <= stats["num_planes"] < 6
    assert watcher.progress.stage() != "Done"
    assert watcher.progress.done() == sum(p["size"] for p in stats["planes"])


def test_cancel_during_normals_searches_no_plane(dense_box):
    watcher = Watcher(pellor.Progress(), cancel_when=lambda r: r[0] == "Computing normals...")
    labels, stats = watched_call(dense_box, watcher)
    assert stats["cancelled"] is True and stats["num_planes"] == 0 and stats["planes"] == []
    assert np.all(labels == -1) and stats["num_unassigned"] == len(dense_box)
    assert watcher.progress.stage() == "Searching plane 1..."


@pytest.mark.parametrize("seed", [0, 1, 2, 3])
def test_non_finite_input_leaves_the_planes_of_the_rest(box, seed):
    points, faces, normals = box
    points, point_normals = points.copy(), normals[faces]
    points[:5] = [np.nan, 0, 0]
    points[5:10] = [np.inf, -np.inf, 1]
    point_normals[10:20] = np.nan
    for args in ((None, "compute"), (point_normals, "use_provided")):
        labels, stats = pellor.segment_planes(points, *args, {**BOX_PARAMS, "seed": seed})
        check_checksums(labels, stats)
        assert np.all(labels[:10] == -1)
        matched = match_faces(stats, points[10:], faces[10:], normals)
        assert sorted(m[0] for m in matched) == list(range(6))
        assert all(angle < 0.1 and offset < 0.0005 for _, angle, offset in matched)
