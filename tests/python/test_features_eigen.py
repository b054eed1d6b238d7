import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import forked_calls
from isolation import run_isolated
from synthetic import FAR_PATCH_CASES, far_patch
from vanto import features
from voxel_reference import radius_neighbours, scatter_matrix, within_radius

FIVE = np.array([[0, 0, 0], [1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0]], dtype=np.float32)


def run(points, radius, voxel_size, inv_s=None, progress=None):
    vh = features.compute_voxel_hash(points, 1.0 / voxel_size if inv_s is None else inv_s)
    return features.compute_pcd_features(radius, voxel_size, points, vh, progress)


def test_cross_of_five_points():
    values, normals = run(FIVE, 1.5, 1.0)
    np.testing.assert_array_equal(values[0], [0, 2, 2])
    np.testing.assert_array_equal(normals[0], [0, 0, 1])
    # Not divided by the number of neighbours: every point twice doubles the eigenvalues.
    values, _ = run(np.concatenate([FIVE, FIVE]), 1.5, 1.0)
    np.testing.assert_array_equal(values[0], [0, 4, 4])


@pytest.mark.parametrize(
    "radius, voxel_size, indexed",
    [
        (0.5, 1.0, FIVE),  # below the spacing: each point alone with itself, a zero scatter
        (0.0, 1.0, FIVE),
        (-1.0, 1.0, FIVE),
        (1.5, 0.0, FIVE),
        (1.5, -1.0, FIVE),
        (float("nan"), 1.0, FIVE),
        (1.5, 1.0, None),  # VoxelHash()
        (1.5, 1.0, FIVE[:0]),  # an index without cells fits any rows
    ],
)
def test_points_without_neighbours_get_zeros_and_the_x_axis(radius, voxel_size, indexed):
    index = features.VoxelHash() if indexed is None else features.compute_voxel_hash(indexed, 1.0)
    values, normals = features.compute_pcd_features(radius, voxel_size, FIVE, index)
    np.testing.assert_array_equal(values, np.zeros((5, 3)))
    np.testing.assert_array_equal(normals, np.tile([1, 0, 0], (5, 1)))


def test_empty_cloud():
    progress = features.Progress()
    progress.request_cancel()
    values, normals = run(np.zeros((0, 3), np.float32), 1.0, 1.0, progress=progress)
    assert values.shape == normals.shape == (0, 3)
    assert values.dtype == normals.dtype == np.float32
    assert (progress.done(), progress.total(), progress.cancelled()) == (0, 0, False)


def random_clouds(rng):
    cube = rng.uniform(0.0, 1.0, size=(1500, 3))
    # A tilted plane with a little noise, whose normals are well defined.
    u, v = rng.uniform(-1.0, 1.0, size=(2, 1500, 1))
    normal = np.array([1.0, 2.0, 2.0]) / 3.0
    a = np.cross(normal, [1.0, 0.0, 0.0])
    a /= np.linalg.norm(a)
    b = np.cross(normal, a)
    plane = 5.0 + u * a + v * b + rng.normal(0.0, 0.002, size=(1500, 1)) * normal
    return [cube.astype(np.float32), plane.astype(np.float32)]


@pytest.mark.parametrize("cloud", [0, 1], ids=["cube", "plane"])
@pytest.mark.parametrize(
    "radius, voxel_size, inv_s",
    [
        (0.15, 0.2, 5.0),  # the radius within a cell: only the cells next to a point's own
        (0.15, 0.1, 10.0),  # several cells on either side
    ],
)
def test_matches_numpy_eigh_of_the_same_scatter(rng, cloud, radius, voxel_size, inv_s):
    points = random_clouds(rng)[cloud]
    values, normals = run(points, radius, voxel_size, inv_s)
    for i in range(len(points)):
        neighbours = radius_neighbours(points, inv_s, points[i], radius, voxel_size)
        want_values, want_vectors = np.linalg.eigh(scatter_matrix(points, i, neighbours))
        scale = max(want_values[2], 1e-12)
        np.testing.assert_allclose(values[i], want_values, rtol=0, atol=2e-5 * scale)
        assert np.linalg.norm(normals[i]) == pytest.approx(1.0, abs=1e-5)
        if want_values[1] - want_values[0] > 1e-2 * scale:  # a well-defined smallest direction
            assert abs(normals[i] @ want_vectors[:, 0]) == pytest.approx(1.0, abs=1e-4)


@pytest.mark.parametrize("offset, radius", FAR_PATCH_CASES)
def test_far_from_the_origin_features_are_those_of_all_neighbours(rng, offset, radius):
    points = far_patch(rng, offset)
    values, normals = run(points, radius, radius, 1 / radius)
    for i in range(len(points)):
        want_values, want_vectors = np.linalg.eigh(
            scatter_matrix(points, i, within_radius(points, points[i], radius))
        )
        scale = max(want_values[2], 1e-12)
        np.testing.assert_allclose(values[i], want_values, rtol=0, atol=2e-5 * scale)
        if want_values[1] - want_values[0] > 1e-2 * scale:  # a well-defined smallest direction
            assert abs(normals[i] @ want_vectors[:, 0]) == pytest.approx(1.0, abs=1e-4)


def test_non_finite_points_are_nobodys_neighbours(rng):
    points = rng.uniform(0.0, 1.0, size=(500, 3)).astype(np.float32)
    with_bad = points.copy()
    with_bad[[3, 77]] = [[np.nan, 0.5, 0.5], [np.inf, 0.5, 0.5]]
    values, normals = run(with_bad, 0.2, 0.2)
    np.testing.assert_array_equal(values[3], [0, 0, 0])
    np.testing.assert_array_equal(normals[3], [1, 0, 0])
    # Every finite point sees the same neighbours as without the two rows.
    keep = np.ones(len(points), bool)
    keep[[3, 77]] = False
    clean_values, clean_normals = run(points[keep], 0.2, 0.2)
    np.testing.assert_array_equal(values[keep], clean_values)
    np.testing.assert_array_equal(normals[keep], clean_normals)


THREADS_SCRIPT = """
import sys
import numpy as np
from vanto import features
rng = np.random.default_rng(7)
points = rng.uniform(0.0, 1.0, size=(20011, 3)).astype(np.float32)
points[2400:2700] = points[17]  # coincident points across the blocks of the members
points[9000:9050] = points[9000]
vh = features.compute_voxel_hash(points, 1 / 0.06)
progress = features.Progress()
values, normals = features.compute_pcd_features(0.05, 0.06, points, vh, progress)
assert progress.done() == progress.total() == len(points)
np.save(sys.argv[1], np.concatenate([values, normals], axis=1))
"""


def test_results_do_not_depend_on_the_number_of_threads(tmp_path):
    results = []
    for threads in ("1", "3", "8"):
        out = tmp_path / f"threads{threads}.npy"
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        subprocess.run([sys.executable, "-c", THREADS_SCRIPT, str(out)], env=env, check=True)
        results.append(np.load(out))
    for other in results[1:]:
        np.testing.assert_array_equal(other, results[0])


@pytest.mark.parametrize(
    "call", [forked_calls.features_after_fork, forked_calls.features_in_a_fork_pool]
)
def test_a_child_forked_after_a_call_computes_what_its_parent_did(call):
    # A child holds only the thread that forked; it must not wait for the parent's team.
    assert run_isolated(call, timeout=240) == "same"


def test_progress_counts_every_point_and_an_early_cancel_is_lost(rng):
    points = rng.uniform(0.0, 1.0, size=(3001, 3)).astype(np.float32)
    progress = features.Progress()
    progress.request_cancel()
    values, normals = run(points, 0.1, 0.1, progress=progress)
    assert (progress.done(), progress.total(), progress.cancelled()) == (3001, 3001, False)
    np.testing.assert_array_equal(np.linalg.norm(normals, axis=1) > 0.5, True)


def test_cancel_from_another_thread_skips_the_rest(rng):
    points = rng.uniform(0.0, 1.0, size=(300_000, 3)).astype(np.float32)
    radius = 0.04  # about 80 neighbours
    vh = features.compute_voxel_hash(points, 1 / radius)
    progress = features.Progress()
    result = []
    worker = threading.Thread(
        target=lambda: result.append(
            features.compute_pcd_features(radius, radius, points, vh, progress)
        )
    )
    worker.start()
    while progress.done() == 0 and worker.is_alive():
        time.sleep(0.0005)  # the call runs with the interpreter lock released
    progress.request_cancel()
    worker.join()
    values, normals = result[0]
    assert progress.cancelled() and progress.total() == len(points)
    assert 0 < progress.done() < len(points)
    # Processed rows hold a unit normal; skipped rows are left zero.
    processed = np.linalg.norm(normals, axis=1) > 0.5
    assert processed.sum() == progress.done()
    assert not values[~processed].any() and not normals[~processed].any()
    full_values, full_normals = features.compute_pcd_features(radius, radius, points, vh)
    np.testing.assert_array_equal(values[processed], full_values[processed])
    np.testing.assert_array_equal(normals[processed], full_normals[processed])
