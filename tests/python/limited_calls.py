"""Calls of the features functions in a process whose threads or address space are limited, run
by run_in_fresh_interpreter (a forked process would keep them to one thread): each gives what it
gives without the limit, or raises MemoryError."""

import hashlib

import numpy as np

from isolation import cap_address_space, limit_threads
from vanto import features

RADIUS = 0.03


def cloud():
    """200,000 points in the unit cube, about 20 within the radius of each."""
    return np.random.default_rng(11).random((200_000, 3)).astype(np.float32)


def index_digest(points):
    vh = features.compute_voxel_hash(points, 1 / RADIUS)
    found = [features.get_neighbor_inds_radius(RADIUS, p, RADIUS, vh, points) for p in points[:50]]
    return hashlib.sha256(repr((len(vh), [f.tolist() for f in found])).encode()).hexdigest()


def features_digest(points):
    vh = features.compute_voxel_hash(points, 1 / RADIUS)
    values, normals = features.compute_pcd_features(RADIUS, RADIUS, points, vh)
    return hashlib.sha256(values.tobytes() + normals.tobytes()).hexdigest()


ENTRIES = {"compute_voxel_hash": index_digest, "compute_pcd_features": features_digest}


def outcome(entry, points):
    """The digest of the entry's result, or "MemoryError"."""
    try:
        return ENTRIES[entry](points)
    except MemoryError:
        return "MemoryError"


def with_few_threads(entry, threads):
    points = cloud()
    limit_threads(threads)
    return outcome(entry, points)


def with_capped_memory(entry, headroom_mb):
    points = cloud()
    cap_address_space(headroom_mb)
    return outcome(entry, points)
