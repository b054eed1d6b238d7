"""Every public entry point called a few hundred times on a small cloud, once successfully and
once with an argument it refuses per round: what it costs the process's resident memory and the
reference counts of what it is given and returns. test_reliability_memory runs each in a process
of its own (so this module imports no pytest), where no other test moves the resident size.
"""

import gc
import resource
import sys
from pathlib import Path

import numpy as np

from synthetic import box_cloud
from vanto import brennic, features, pellor, subsampling, tamsel

WARM_UP = 30


def resident_bytes():
    return int(Path("/proc/self/statm").read_text().split()[1]) * resource.getpagesize()


def inputs():
    """The arguments the calls share: about 900 points with their normals and face labels,
    settings dictionaries, progress objects and an index."""
    points, faces, normals = box_cloud(np.random.default_rng(9), spacing=0.08)
    coords = points.astype(np.float32)
    voxel = 0.1
    return {
        "coords": coords,
        "normals": normals[faces].astype(np.float32),
        "labels": faces.astype(np.int32),
        "params": {"epsilon": 0.03, "seed": 3},
        "chunking": {"target_points_per_chunk": 300},
        "merge": {"angle_deg": 5.0},
        "tamsel progress": tamsel.Progress(),
        "pellor progress": pellor.Progress(),
        "brennic progress": brennic.Progress(),
        "features progress": features.Progress(),
        "query": coords[0].copy(),
        "index": features.compute_voxel_hash(coords, 1.0 / voxel),
        "voxel": voxel,
    }


# Each entry: (call that succeeds, call that the entry point refuses), both taking the inputs and
# the round's number. Even rounds compute normals, odd ones take them as given.
def normals_of(a, k):
    return (None, "compute") if k % 2 == 0 else (a["normals"], "use_provided")


ENTRIES = {
    "segment_planar_regions": (
        lambda a, k: tamsel.segment_planar_regions(
            a["coords"], *normals_of(a, k), a["params"], a["chunking"], a["merge"],
            a["tamsel progress"]),
        lambda a, k: tamsel.segment_planar_regions(
            a["coords"], a["normals"][1:], "use_provided", a["params"]),
    ),
    "estimate_parameters": (
        lambda a, k: tamsel.estimate_parameters(a["coords"], 100, k),
        lambda a, k: tamsel.estimate_parameters(a["coords"][:, :2]),
    ),
    "SeededGrower.grow": (
        lambda a, k: tamsel.SeededGrower(a["coords"], *normals_of(a, k), a["params"]).grow(k),
        lambda a, k: tamsel.SeededGrower(a["coords"], None, "compute", {"tau": "x"}),
    ),
    "segment_planes": (
        lambda a, k: pellor.segment_planes(
            a["coords"], *normals_of(a, k), a["params"], a["pellor progress"]),
        lambda a, k: pellor.segment_planes(a["coords"], None, "use_existing", a["params"]),
    ),
    "merge_planar_regions": (
        lambda a, k: brennic.merge_planar_regions(
            a["coords"], a["labels"], a["params"], a["brennic progress"]),
        lambda a, k: brennic.merge_planar_regions(a["coords"], a["labels"][1:], a["params"]),
    ),
    "voxel_key": (
        lambda a, k: [features.voxel_key(*p, 1.0 / a["voxel"]) for p in a["coords"][:50]],
        lambda a, k: features.voxel_key("x", 0.0, 0.0, 1.0),
    ),
    "compute_voxel_hash": (
        lambda a, k: features.compute_voxel_hash(a["coords"], 1.0 / a["voxel"]),
        lambda a, k: features.compute_voxel_hash(a["coords"][:, :2], 1.0),
    ),
    "get_neighbor_inds_radius": (
        lambda a, k: features.get_neighbor_inds_radius(
            a["voxel"], a["query"], a["voxel"], a["index"], a["coords"]),
        lambda a, k: features.get_neighbor_inds_radius(
            a["voxel"], a["query"], a["voxel"], a["index"], a["coords"][:10]),
    ),
    "compute_pcd_features": (
        lambda a, k: features.compute_pcd_features(
            a["voxel"], a["voxel"], a["coords"], a["index"], a["features progress"]),
        lambda a, k: features.compute_pcd_features(
            a["voxel"], a["voxel"], a["coords"], None, a["features progress"]),
    ),
    "spatial_subsample_mask": (
        lambda a, k: subsampling.spatial_subsample_mask(a["coords"], 0.05),
        lambda a, k: subsampling.spatial_subsample_mask(a["coords"], 0.0),
    ),
}


# What the calls hand back that could be kept alive by a reference too many.
RESULT_TYPES = (np.ndarray, dict, list, features.VoxelHash)


def repeat(entry, rounds):
    """Calls the entry point `rounds` times after a warm-up, each time once successfully and once
    refused. Checks that the reference counts of the inputs are the same afterwards and that
    nothing but Python holds the results; returns the growth of the resident size over the
    rounds, in KiB."""
    succeed, refuse = ENTRIES[entry]
    given = inputs()
    counts = {name: sys.getrefcount(value) for name, value in given.items()}

    def round_(k):
        result = succeed(given, k)
        # Held by the variable (or the tuple it names) and the argument of getrefcount only.
        if isinstance(result, tuple):
            held = [sys.getrefcount(result[i]) for i in range(len(result))
                    if isinstance(result[i], RESULT_TYPES)]
            assert held == [2] * len(held), (entry, held)
        else:
            assert sys.getrefcount(result) == 2, entry
        try:
            refuse(given, k)
        except (RuntimeError, TypeError):
            pass
        else:
            raise AssertionError(f"{entry} accepted what it should refuse")

    for k in range(WARM_UP):
        round_(k)
    gc.collect()
    before = resident_bytes()
    for k in range(rounds):
        round_(WARM_UP + k)
    gc.collect()
    growth = (resident_bytes() - before) // 1024
    after = {name: sys.getrefcount(value) for name, value in given.items()}
    assert after == counts, {name: (counts[name], after[name]) for name in counts}
    return growth
