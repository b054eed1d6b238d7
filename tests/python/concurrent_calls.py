"""Three threads on one module at once: a long call with a progress object, a second thread that
polls that object and cancels the call, and a third that runs another call of the module on
other data. test_reliability_threads runs each scenario in a process of its own (so this module
imports no pytest), where a deadlock is a timeout.

Each scenario runs the calls alone first, then together, and checks that the third call gives
what it gave alone, that the cancelled call ends as its module ends a cancelled call (tamsel
runs to the end and reports `cancelled`, pellor keeps the planes found so far, brennic returns the
input labels, features leaves the rows not reached at zero), and that no thread is left hanging.
A cancel that comes after the call's last point of cancelling checks nothing of that path, so a
scenario is tried again on a larger input until its cancel lands in time.
"""

import threading

import numpy as np

from synthetic import box_cloud, plane_patch
from vanto import brennic, features, pellor, tamsel

JOIN_SECONDS = 120
TRIES = 4


def patches(count, spacing, seed):
    """`count` flat unit squares side by side on z = 0, 0.5 apart: (points, patch of each point)."""
    rng = np.random.default_rng(seed)
    squares = [plane_patch(rng, (1.5 * k, 0, 0), (1, 0, 0), (0, 1, 0), 1.0, 1.0, spacing)[0]
               for k in range(count)]
    ids = np.concatenate([np.full(len(s), k) for k, s in enumerate(squares)])
    return np.concatenate(squares).astype(np.float32), ids


def first_appearance(labels):
    """The labels renumbered by first appearance: equal for equal partitions."""
    _, first, inverse = np.unique(labels, return_index=True, return_inverse=True)
    return np.argsort(np.argsort(first))[inverse]


def run_together(long_call, poll, other_call):
    """Runs the three in threads of their own and returns (long result, poll result, other
    result); `poll` is given an event that is set once the long call has returned. Fails when
    one of them raised or is still running after JOIN_SECONDS."""
    results, errors = {}, []
    finished = threading.Event()

    def long():
        try:
            return long_call()
        finally:
            finished.set()

    def keep(name, function):
        def run():
            try:
                results[name] = function()
            except BaseException as e:  # raised again on the calling thread
                errors.append(e)
        return threading.Thread(target=run, name=name, daemon=True)

    threads = [keep("long", long), keep("poll", lambda: poll(finished)), keep("other", other_call)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(JOIN_SECONDS)
        assert not thread.is_alive(), f"the {thread.name} thread still runs: a deadlock"
    if errors:
        raise errors[0]
    return results["long"], results["poll"], results["other"]


def cancel_once(progress, under_way, still_cancellable, getters):
    """A poller: calls every getter over and over; once `under_way()` holds it requests a cancel
    and returns whether `still_cancellable()` held right after (the call had yet to reach a point
    where it takes the cancel), and how many rounds it polled. It gives up, returning False, when
    the call ends before it was seen under way."""

    def poll(finished):
        polls = 0
        while not finished.is_set():
            for getter in getters:
                getter()
            polls += 1
            if under_way():
                progress.request_cancel()
                return still_cancellable(), polls
        return False, polls

    return poll


def tamsel_scenario(scale):
    busy, busy_patch = patches(16 * scale, 0.02, seed=1)
    other, other_patch = patches(3, 0.02, seed=2)

    def segment(points, progress=None, chunking=None):
        return tamsel.segment_planar_regions(
            points, np.tile(np.float32([0, 0, 1]), (len(points), 1)), "use_provided",
            chunking=chunking or {"enabled": False}, progress=progress)

    alone, _ = segment(other)
    progress = tamsel.Progress()
    # The driver prepares the object once it has planned the chunks; done reaches total only
    # after the last stage, so a cancel seen before then is in the statistics.
    poll = cancel_once(progress, lambda: progress.total() > 0,
                       lambda: progress.done() < progress.total(),
                       (progress.done, progress.total, progress.cancelled, progress.chunk_statuses))
    (labels, stats), (in_time, polls), (together, _) = run_together(
        lambda: segment(busy, progress, {"target_points_per_chunk": 8000}), poll,
        lambda: segment(other))
    # A cancel does not stop a segmentation: it runs to the end and reports the cancel.
    n = stats["num_chunks"]
    assert n > 1 and progress.done() == progress.total() == n + 4
    assert [s["phase"] for s in progress.chunk_statuses()] == [2] * n
    if in_time:
        assert progress.cancelled() and stats["cancelled"]
    assert np.array_equal(first_appearance(labels), first_appearance(busy_patch))
    assert np.array_equal(first_appearance(alone), first_appearance(other_patch))
    assert np.array_equal(first_appearance(together), first_appearance(alone))
    return in_time, polls


def pellor_scenario(scale):
    busy, _, _ = box_cloud(np.random.default_rng(3), size=(3.0, 2.0, 1.5),
                           spacing=0.02 / np.sqrt(scale))
    other, _, _ = box_cloud(np.random.default_rng(4), spacing=0.04)
    params = {"epsilon": 0.01, "seed": 5}
    full, full_stats = pellor.segment_planes(busy, params=params)
    alone, alone_stats = pellor.segment_planes(other, params=params)
    progress = pellor.Progress()
    # Each plane found is followed by a report that takes the cancel, so a cancel requested before
    # the last plane was found stops the search.
    poll = cancel_once(progress, lambda: progress.stage().startswith("Searching plane"),
                       lambda: progress.planes_found() < len(full_stats["planes"]),
                       (progress.stage, progress.planes_found, progress.active_points_remaining,
                        progress.current_best_support, progress.done, progress.total))
    (labels, stats), (in_time, polls), (together, together_stats) = run_together(
        lambda: pellor.segment_planes(busy, params=params, progress=progress), poll,
        lambda: pellor.segment_planes(other, params=params))
    # The same seed draws the same triples: the planes found before the cancel are the first
    # of the full run's, and the plane being searched is dropped.
    k = stats["num_planes"]
    assert stats["planes"] == full_stats["planes"][:k]
    assert np.array_equal(labels, np.where(full < k, full, -1))
    if in_time:
        # A stopped search makes no closing report.
        assert stats["cancelled"] and progress.stage() != "Done"
    assert np.array_equal(together, alone) and together_stats["planes"] == alone_stats["planes"]
    return in_time, polls


def brennic_scenario(scale):
    rng = np.random.default_rng(6)
    busy = rng.random((300_000 * scale, 3), dtype=np.float32)
    busy_labels = rng.integers(-1, 30_000 * scale, len(busy), dtype=np.int32)
    other, faces, _ = box_cloud(np.random.default_rng(7), spacing=0.03)
    other_labels = (faces * 4 + rng.integers(0, 4, len(faces))).astype(np.int32)
    params = {"neighbor_radius": 0.01, "min_region_size": 1, "planarity_threshold": 0.0}
    alone, alone_stats = brennic.merge_planar_regions(other, other_labels)
    progress = brennic.Progress()
    before_merging = ("Computing region geometry...", "Building adjacency graph...")
    poll = cancel_once(progress, lambda: progress.stage() == "Building adjacency graph...",
                       lambda: progress.stage() in before_merging,
                       (progress.stage, progress.done, progress.total, progress.cancelled))
    (labels, stats), (in_time, polls), (together, together_stats) = run_together(
        lambda: brennic.merge_planar_regions(busy, busy_labels, params, progress), poll,
        lambda: brennic.merge_planar_regions(other, other_labels))
    if in_time:
        # Stopped before merging: the input labels come back untouched.
        assert stats["cancelled"] and np.array_equal(labels, busy_labels)
        assert stats["num_output_regions"] == 0 and stats["elapsed_seconds"] == 0.0
    else:
        full, _ = brennic.merge_planar_regions(busy, busy_labels, params)
        assert np.array_equal(labels, full)
    assert np.array_equal(together, alone)
    assert {k: v for k, v in together_stats.items() if k != "elapsed_seconds"} == {
        k: v for k, v in alone_stats.items() if k != "elapsed_seconds"}
    return in_time, polls


def features_scenario(scale):
    rng = np.random.default_rng(8)
    busy = rng.random((200_000 * scale, 3), dtype=np.float32)
    other = rng.random((5_000, 3), dtype=np.float32) + 2.0
    radius = 0.02
    busy_index = features.compute_voxel_hash(busy, 1.0 / radius)
    other_index = features.compute_voxel_hash(other, 1.0 / 0.1)
    full = features.compute_pcd_features(radius, radius, busy, busy_index)
    alone = features.compute_pcd_features(0.1, 0.1, other, other_index)
    progress = features.Progress()
    # Points are counted in batches as they finish, and each member skips its points once it sees
    # the cancel: with half of them still uncounted, points are left that the cancel must skip.
    poll = cancel_once(progress, lambda: progress.done() > 0,
                       lambda: progress.done() < len(busy) // 2,
                       (progress.done, progress.total, progress.cancelled))
    (values, normals), (in_time, polls), together = run_together(
        lambda: features.compute_pcd_features(radius, radius, busy, busy_index, progress), poll,
        lambda: features.compute_pcd_features(0.1, 0.1, other, other_index))
    # The points processed before the cancel have their features; the others were skipped and
    # keep zero rows. done counts the processed ones.
    processed = np.any(normals != 0, axis=1)
    assert progress.cancelled() and progress.done() == np.count_nonzero(processed)
    if in_time:
        assert not np.all(processed)
    assert np.array_equal(values[processed], full[0][processed])
    assert np.array_equal(normals[processed], full[1][processed])
    assert not np.any(values[~processed])
    assert all(np.array_equal(a, b) for a, b in zip(together, alone))
    return in_time, polls


SCENARIOS = {f.__name__.split("_")[0]: f for f in (
    tamsel_scenario, pellor_scenario, brennic_scenario, features_scenario)}


def run_scenario(module):
    """Runs the module's scenario on inputs 1, 2, 4, ... times its first size until its cancel
    comes in time; returns (tries, polls of the last try). Fails when no try of TRIES got there."""
    for tried in range(1, TRIES + 1):
        in_time, polls = SCENARIOS[module](2 ** (tried - 1))
        if in_time:
            return tried, polls
    raise AssertionError(f"the cancel of {module} came too late in all {TRIES} tries")
