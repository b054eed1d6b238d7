"""Calls in a process whose threads or address space are limited. The features functions, run
by run_in_fresh_interpreter (a forked process would keep them to one thread), each give what they
give without the limit, or raise MemoryError. The calls of STRUCTURE_CALLS, run by run_isolated,
each need one large structure that cannot fit, and raise the MemoryError that names it (the
chunk buffers of tamsel's planner are named in bad_input's huge cases)."""

import hashlib

import numpy as np

from isolation import cap_address_space, limit_threads
from vanto import brennic, features, pellor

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


def unit_cube(n, seed=5):
    return np.random.default_rng(seed).random((n, 3)).astype(np.float32)


def contact_map_call():
    """Every point its own region and within reach of all others: a contact per pair of points."""
    points = unit_cube(10_000)
    labels = np.arange(len(points), dtype=np.int32)
    return lambda: brennic.merge_planar_regions(points, labels, {"neighbor_radius": 100.0})


def kd_tree_call():
    points = unit_cube(1_000_000)
    return lambda: pellor.segment_planes(points)


def voxel_index_call():
    points = unit_cube(1_000_000)
    return lambda: features.compute_voxel_hash(points, 1 / RADIUS)


STRUCTURE_CALLS = {
    "contact map": contact_map_call,
    "kd-tree": kd_tree_call,
    "voxel index": voxel_index_call,
}


def memory_error_text(call, headroom_mb):
    """The text of the MemoryError that STRUCTURE_CALLS[call] raises with `headroom_mb` MiB of
    address space beyond its inputs, or "completed"."""
    run = STRUCTURE_CALLS[call]()
    cap_address_space(headroom_mb)
    try:
        run()
    except MemoryError as e:
        return str(e)
    return "completed"
