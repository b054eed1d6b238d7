"""Cancelling a merge from a second Python thread while it runs with the lock released."""

import threading

import numpy as np
import pytest

from vanto import brennic


@pytest.fixture(scope="module")
def busy_cloud():
    """A million points in many small regions: the geometry and the contact counting both take
    long enough for a watching thread to act while they run."""
    rng = np.random.default_rng(5)
    points = rng.random((1_000_000, 3), dtype=np.float32)
    labels = rng.integers(-1, 250_000, len(points), dtype=np.int32)
    labels[::1000] = -7
    return points, labels


# Every region counts as planar, so that the count is seen to be kept in a cancelled run.
PARAMS = {"neighbor_radius": 0.01, "min_region_size": 1, "planarity_threshold": 0.0}


def cancel_on_stage(progress, stage, finished):
    """Starts a thread that requests a cancel as soon as the progress shows `stage`."""

    def watch():
        while not finished.is_set():
            if progress.stage() == stage:
                progress.request_cancel()
                return

    thread = threading.Thread(target=watch)
    thread.start()
    return thread


def run_cancelled(busy_cloud, stage):
    points, labels = busy_cloud
    progress = brennic.Progress()
    finished = threading.Event()
    watcher = cancel_on_stage(progress, stage, finished)
    try:
        out, stats = brennic.merge_planar_regions(points, labels, PARAMS, progress=progress)
    finally:
        finished.set()
        watcher.join()
    # A cancelled run hands back the input labels untouched, negative values included.
    np.testing.assert_array_equal(out, labels)
    assert out is not labels
    assert stats["cancelled"] is True and stats["elapsed_seconds"] == 0.0
    assert stats["num_points"] == len(points)
    assert stats["num_input_regions"] == len(np.unique(labels[labels >= 0]))
    assert stats["num_planar_regions"] == stats["num_input_regions"]
    assert stats["num_merge_candidates"] == stats["num_output_regions"] == 0
    assert progress.cancelled() and progress.total() == 4
    return stats, progress


def test_cancel_while_the_geometry_is_computed(busy_cloud):
    stats, progress = run_cancelled(busy_cloud, "Computing region geometry...")
    assert stats["num_adjacency_pairs"] == 0
    assert (progress.done(), progress.stage()) == (0, "Computing region geometry...")


def test_cancel_during_the_contact_counting(busy_cloud):
    # The counting would find many touching pairs; none is reported, so it stopped midway.
    stats, progress = run_cancelled(busy_cloud, "Building adjacency graph...")
    assert stats["num_adjacency_pairs"] == 0
    assert (progress.done(), progress.stage()) == (1, "Building adjacency graph...")
