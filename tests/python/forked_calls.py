"""Calls of the modules in processes forked after the parent used them, run by run_isolated so
that a hang fails one test. Importing this module starts no thread."""

import multiprocessing
import os
import select
import signal
import time
import warnings

import numpy as np

from vanto import features

CHILD_TIMEOUT = 60


def cloud_and_index():
    points = np.random.default_rng(4).random((50_000, 3)).astype(np.float32)
    return points, features.compute_voxel_hash(points, 20.0)


def features_in_child(points):
    index = features.compute_voxel_hash(points, 20.0)
    values, normals = features.compute_pcd_features(0.05, 0.05, points, index)
    return values.tobytes() + normals.tobytes()


def features_after_fork():
    """'same' when a forked child computes what the parent computed, 'hang' when it gets stuck."""
    points, index = cloud_and_index()
    values, normals = features.compute_pcd_features(0.05, 0.05, points, index)
    expected = values.tobytes() + normals.tobytes()
    read_end, write_end = os.pipe()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # forking a multi-threaded process
        pid = os.fork()
    if pid == 0:
        os.close(read_end)
        try:
            data = features_in_child(points)
            with os.fdopen(write_end, "wb") as pipe:
                pipe.write(data)
        finally:
            os._exit(0)
    os.close(write_end)
    received, deadline = b"", time.monotonic() + CHILD_TIMEOUT
    with os.fdopen(read_end, "rb") as pipe:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([pipe], [], [], 1.0)
            if ready:
                chunk = os.read(pipe.fileno(), 1 << 20)
                if not chunk:
                    break
                received += chunk
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return "hang"
    os.waitpid(pid, 0)
    return "same" if received == expected else "different"


def features_in_a_fork_pool():
    """The same through a multiprocessing pool of the 'fork' start method."""
    points, index = cloud_and_index()
    values, normals = features.compute_pcd_features(0.05, 0.05, points, index)
    expected = values.tobytes() + normals.tobytes()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            result = pool.map_async(features_in_child, [points, points])
            try:
                answers = result.get(timeout=CHILD_TIMEOUT)
            except multiprocessing.TimeoutError:
                pool.terminate()
                return "hang"
    return "same" if all(a == expected for a in answers) else "different"
