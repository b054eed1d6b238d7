import re
import threading

import numpy as np
import pytest

from isolation import cap_address_space, limit_threads, run_isolated
from synthetic import box_cloud
from vanto import tamsel

STATS_KEYS = [
    "num_points",
    "num_chunks",
    "num_regions_pre_merge",
    "num_regions_post_merge",
    "num_unassigned",
    "elapsed_seconds",
    "cancelled",
]


@pytest.fixture(scope="module")
def box():
    """A box large against the default neighbourhood (epsilon 0.03 reaches sqrt(0.03) = 0.17)."""
    return box_cloud(np.random.default_rng(7), size=(4.0, 3.0, 2.5), spacing=0.03)


@pytest.fixture(scope="module")
def small_box():
    return box_cloud(np.random.default_rng(8))


def face_coverage(labels, faces):
    """For each true face: the share of its points in its dominant label, and that label."""
    shares, dominant = [], []
    for f in np.unique(faces):
        values, counts = np.unique(labels[faces == f], return_counts=True)
        best = np.argmax(counts)
        shares.append(counts[best] / counts.sum())
        dominant.append(values[best])
    return np.array(shares), dominant


@pytest.mark.parametrize(
    "chunking",
    [
        {"enabled": False},
        {"mode": "explicit", "chunk_x": 2, "chunk_y": 2, "chunk_z": 1},
        {"target_points_per_chunk": 2000},
    ],
    ids=["one-chunk", "explicit-2x2", "auto-small-chunks"],
)
def test_box_gives_its_six_planes(box, chunking):
    points, faces, _ = box
    labels, stats = tamsel.segment_planar_regions(points, chunking=chunking)
    assert labels.dtype == np.int32 and labels.shape == (len(points),)
    # Each face is one region, also where it crosses chunk borders; the points next to the edges
    # have normals that lean towards the other face and end in narrow regions of their own.
    shares, dominant = face_coverage(labels, faces)
    assert np.all(shares > 0.9), shares
    assert len(set(dominant)) == 6 and min(dominant) >= 0
    assert stats["num_unassigned"] == 0  # global reassignment labels every point
    if chunking.get("enabled", True):
        assert stats["num_chunks"] > 1
        assert stats["num_regions_pre_merge"] > stats["num_regions_post_merge"]


@pytest.mark.parametrize("global_reassign", [True, False])
def test_non_finite_points_leave_the_planes_alone(box, global_reassign):
    # Points with a NaN or infinite coordinate are in no search result; scattered through the
    # cloud and its chunks, they change nothing for the others. Having no position, they belong
    # to no region and no leftover group, so no pass gives them a label.
    points, faces, _ = box
    points = points.copy()
    rng = np.random.default_rng(9)
    broken = rng.choice(len(points), 40, replace=False)
    points[broken[:20], rng.integers(0, 3, 20)] = np.nan
    points[broken[20:], rng.integers(0, 3, 20)] = np.inf
    finite = np.ones(len(points), bool)
    finite[broken] = False
    labels, stats = tamsel.segment_planar_regions(
        points,
        params={"global_reassign_enabled": global_reassign},
        chunking={"target_points_per_chunk": 2000},
    )
    assert stats["num_chunks"] > 1
    shares, dominant = face_coverage(labels[finite], faces[finite])
    assert np.all(shares > 0.9), shares
    assert len(set(dominant)) == 6 and min(dominant) >= 0
    assert np.all(labels[broken] == -1)
    assert stats["num_unassigned"] == int(np.sum(labels < 0))
    if global_reassign:
        assert stats["num_unassigned"] == len(broken)


def test_half_the_rows_without_a_position(box):
    # A leftover group at the grid's lowest cell must not collect the NaN rows of the whole cloud.
    points, _, _ = box
    points = points.copy()
    points[::2] = np.nan
    labels, stats = tamsel.segment_planar_regions(points, chunking={"enabled": False})
    assert np.all(labels[::2] == -1)
    assert np.all(labels[1::2] >= 0)
    assert stats["num_unassigned"] == len(points[::2])


def lattice():
    """A 1 m lattice of 12 x 12 x 12 points: none within reach of another."""
    g = np.arange(12, dtype=np.float32)
    return np.stack(np.meshgrid(g, g, g, indexing="ij"), -1).reshape(-1, 3)


def scattered():
    """Points too sparse for any region, some near enough to share a leftover group."""
    return np.random.default_rng(3).uniform(0.0, 2.0, (3000, 3)).astype(np.float32)


FLOAT_MAX = float(np.finfo(np.float32).max)


@pytest.mark.parametrize("cloud", [lattice, scattered])
@pytest.mark.parametrize(
    "rows",
    [[[-3.4e38] * 3], [[-1e7] * 3], [[FLOAT_MAX] * 3], [[FLOAT_MAX] * 3, [-FLOAT_MAX] * 3]],
    ids=["no-data", "far-below", "float-max", "both-float-limits"],
)
def test_far_rows_leave_the_leftover_groups_alone(cloud, rows):
    # No region grows, so the labels are those the last pass gives the leftover groups. Rows far
    # away, such as "no data" sentinels, are groups of their own and change no other group.
    points = cloud()
    alone, stats = tamsel.segment_planar_regions(points)
    assert stats["num_regions_post_merge"] == 0
    assert len(np.unique(alone)) > len(points) // 2
    labels, _ = tamsel.segment_planar_regions(
        np.concatenate([points, np.array(rows, np.float32)])
    )
    np.testing.assert_array_equal(labels[: len(points)], alone)
    assert len(np.unique(labels)) == len(np.unique(alone)) + len(rows)


@pytest.mark.parametrize(
    "row",
    [[1e4, 1.0, 1.0], [2.0, -1e6, 1.0], [-3.4e38] * 3],
    ids=["x-1e4", "y-minus-1e6", "no-data"],
)
def test_a_far_row_leaves_the_chunk_grid_alone(box, row):
    # The automatic grid is laid over the bulk of the points: a far row joins an edge chunk
    # instead of stretching the grid over its gap, and is a leftover group of its own.
    points, faces, _ = box
    chunking = {"target_points_per_chunk": 10000}
    _, alone = tamsel.segment_planar_regions(points, chunking=chunking)
    labels, stats = tamsel.segment_planar_regions(
        np.concatenate([points, [row]]), chunking=chunking
    )
    assert stats["num_chunks"] == alone["num_chunks"] > 2
    assert labels[-1] >= stats["num_regions_post_merge"]
    assert labels[-1] not in labels[:-1]
    shares, dominant = face_coverage(labels[:-1], faces)
    assert np.all(shares > 0.9), shares
    assert len(set(dominant)) == 6 and min(dominant) >= 0

def test_stats_and_stage_lines(small_box, capfd):
    points, _, _ = small_box
    labels, stats = tamsel.segment_planar_regions(points, chunking={"enabled": False})
    assert list(stats) == STATS_KEYS
    assert stats["num_points"] == len(points)
    assert stats["num_chunks"] == 1
    assert stats["cancelled"] is False
    assert stats["num_unassigned"] == int(np.sum(labels < 0))
    lines = capfd.readouterr().out.splitlines()
    assert lines[:3] == [
        "[tamsel] Stage 1/6: normals will be computed inside chunk workers...",
        "[tamsel] Stage 2/6: chunking prepared with 1 chunk(s) (chunking disabled)",
        "[tamsel] Stage 3/6: segmented chunks 1/1",
    ]
    assert lines[3:5] == [
        "[tamsel] Stage 4/6: reconciliation enabled",
        "[tamsel] Stage 5/6: global leftover reassignment enabled",
    ]
    assert re.fullmatch(r"\[tamsel\] Stage 6/6: done in [0-9.e+-]+s", lines[5])
    assert len(lines) == 6


def test_empty_cloud(capfd):
    progress = tamsel.Progress()
    labels, stats = tamsel.segment_planar_regions(np.zeros((0, 3)), progress=progress)
    assert labels.shape == (0,) and labels.dtype == np.int32
    assert [stats[k] for k in STATS_KEYS[:5]] == [0, 1, 0, 0, 0]
    assert progress.done() == progress.total() == 5
    assert "chunking prepared with 0 chunk(s)" in capfd.readouterr().out


@pytest.mark.parametrize(
    "merge, params, stage4, stage5",
    [
        ({"enabled": False}, {}, "disabled", "enabled"),
        ({}, {"global_reassign_enabled": False}, "enabled", "disabled"),
        ({}, {"refine_unassigned": False}, "enabled", "disabled"),
        ({}, {"refine_unassigned": False, "global_reassign_enabled": True}, "enabled", "enabled"),
    ],
)
def test_switches(small_box, capfd, merge, params, stage4, stage5):
    points, _, _ = small_box
    chunking = {"mode": "explicit", "chunk_x": 2, "chunk_y": 1, "chunk_z": 1}
    labels, stats = tamsel.segment_planar_regions(
        points, params=params, chunking=chunking, merge=merge
    )
    out = capfd.readouterr().out
    assert f"[tamsel] Stage 4/6: reconciliation {stage4}\n" in out
    assert f"[tamsel] Stage 5/6: global leftover reassignment {stage5}\n" in out
    if stage4 == "disabled":
        assert stats["num_regions_post_merge"] == stats["num_regions_pre_merge"]
    if stage5 == "disabled":
        assert stats["num_unassigned"] == int(np.sum(labels < 0))
    else:
        assert stats["num_unassigned"] == 0


def test_provided_normals(box):
    points, faces, normals = box
    labels, _ = tamsel.segment_planar_regions(
        points, normals=normals[faces], normal_mode="use_existing", chunking={"enabled": False}
    )
    shares, dominant = face_coverage(labels, faces)
    assert np.all(shares > 0.9) and len(set(dominant)) == 6


@pytest.mark.parametrize(
    "kwargs, message, stage1_written",
    [
        ({"normal_mode": ""}, "normal_mode must be 'compute' or 'use_provided'", False),
        ({"normal_mode": "use_provided"}, "normal_mode='use_provided' requires normals", True),
        (
            {"normal_mode": "use_existing", "normals": np.zeros((3, 3))},
            "normals must have the same number of rows as coords",
            True,
        ),
        (
            {"normal_mode": "use_provided", "normals": np.zeros((4, 2))},
            "normals must be a (N,3) float array",
            True,
        ),
        # A bad settings value is reported before a bad normal mode.
        ({"normal_mode": "", "params": {"tau": 1.5}}, "Unable to cast Python instance", False),
    ],
)
def test_argument_errors_in_order(capfd, kwargs, message, stage1_written):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        tamsel.segment_planar_regions(np.zeros((4, 3)), **kwargs)
    out = capfd.readouterr().out
    assert ("[tamsel] Stage 1/6: using provided normals...\n" in out) == stage1_written


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"params": []}, TypeError),
        ({"progress": object()}, TypeError),
        ({"coords": 3.0}, RuntimeError),
        ({"coords": [1.0, 2.0, 3.0]}, RuntimeError),
    ],
)
def test_binding_conversions(kwargs, error):
    kwargs.setdefault("coords", np.zeros((4, 3)))
    with pytest.raises(error):
        tamsel.segment_planar_regions(**kwargs)


def test_defaults_and_inputs_stay_untouched(small_box):
    points, _, _ = small_box
    points64 = np.asfortranarray(points[:500])
    before = points64.copy()
    params = {"epsilon": 0.03}
    tamsel.segment_planar_regions(points64, params=params, normal_mode=b"compute")
    np.testing.assert_array_equal(points64, before)
    assert params == {"epsilon": 0.03}


def test_progress_polled_and_cancel_reported_from_another_thread(small_box):
    points, _, _ = small_box
    big = np.concatenate([points + [3.0 * k, 0.0, 0.0] for k in range(4)])
    progress = tamsel.Progress()
    progress.request_cancel()  # cleared when the call prepares the object
    seen, polls = [], []

    def poll():
        while not finished.is_set():
            polls.append(progress.chunk_statuses())
            seen.append(progress.done())
            if progress.total() > 0:
                progress.request_cancel()

    finished = threading.Event()
    poller = threading.Thread(target=poll)
    poller.start()
    try:
        labels, stats = tamsel.segment_planar_regions(
            big, chunking={"target_points_per_chunk": 15000}, progress=progress
        )
    finally:
        finished.set()
        poller.join()
    n = stats["num_chunks"]
    assert n > 1
    assert stats["cancelled"] is True  # reported, but the run went to the end
    assert stats["num_unassigned"] == 0
    assert progress.done() == progress.total() == n + 4
    statuses = progress.chunk_statuses()
    assert [s["chunk"] for s in statuses] == list(range(n))
    assert all(s["phase"] == 2 for s in statuses)
    assert list(statuses[0]) == [
        "chunk", "attempts", "regions", "remaining", "fail_rate", "fail_threshold", "phase"
    ]
    assert len(polls) > 1 and seen == sorted(seen)


def test_cancel_before_the_call_is_cleared(small_box):
    points, _, _ = small_box
    progress = tamsel.Progress()
    progress.request_cancel()
    _, stats = tamsel.segment_planar_regions(points[:2000], progress=progress)
    assert stats["cancelled"] is False


def plane_points(count):
    """`count` points scattered over a 10 x 10 square of the plane z = 0."""
    points = np.random.default_rng(3).uniform(0, 10, size=(count, 3)).astype(np.float32)
    points[:, 2] = 0.0
    return points


def segmentation_outcome(points):
    """How a segmentation of `points` in 2 x 2 chunks ends: "completed", "MemoryError" or the
    RuntimeError's text."""
    try:
        tamsel.segment_planar_regions(
            points, chunking={"mode": "explicit", "chunk_x": 2, "chunk_y": 2}
        )
        return "completed"
    except MemoryError:
        return "MemoryError"
    except RuntimeError as e:
        return f"RuntimeError: {e}"


def segment_with_few_threads():
    """Room for two threads besides the calling one."""
    points = plane_points(200000)
    limit_threads(3)
    return segmentation_outcome(points)


def segment_with_capped_memory(headroom_mb):
    points = plane_points(400000)
    cap_address_space(headroom_mb)
    return segmentation_outcome(points)


@pytest.mark.resource_limits
def test_refused_worker_threads_raise_cleanly():
    # The third worker of four is refused while the first two still grow their chunks, and they
    # are joined before the error is raised.
    outcome = run_isolated(segment_with_few_threads, timeout=300)
    assert outcome.startswith("RuntimeError: could not start the worker thread of chunk"), outcome


@pytest.mark.resource_limits
@pytest.mark.parametrize("headroom_mb", [30, 60, 100, 200])
def test_running_out_of_memory_in_the_workers_raises(headroom_mb):
    # Wherever memory runs out (starting the threads, inside the workers, or not at all), the
    # call ends with one Python exception or completes; the process never aborts.
    outcome = run_isolated(segment_with_capped_memory, headroom_mb, timeout=300)
    assert outcome in ("completed", "MemoryError") or outcome.startswith(
        "RuntimeError: could not start the worker thread"
    ), outcome


def segment_next_to_clusters(copies):
    """A box with two clusters of `copies` coincident points each in the air above it, within
    reach of each other (0.5 * sqrt(epsilon) apart): how many of the clusters' points are left
    without a label."""
    points = box_cloud(np.random.default_rng(8))[0].astype(np.float32)
    a = np.array([0.6, 0.5, 1.5], np.float32)
    b = a + np.array([0.5 * np.sqrt(0.03), 0.0, 0.0], np.float32)
    clusters = np.concatenate([np.tile(a, (copies, 1)), np.tile(b, (copies, 1))])
    labels, _ = tamsel.segment_planar_regions(np.concatenate([points, clusters]))
    return int(np.count_nonzero(labels[len(points) :] < 0))


def test_two_clusters_of_coincident_points_within_reach_cost_one_pass_per_position():
    # Weighing the other cluster's points once per leftover made this run for minutes; the
    # isolation timeout is the hang guard, not a measure of speed.
    assert run_isolated(segment_next_to_clusters, 100_000, timeout=60) == 0
