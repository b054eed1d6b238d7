"""Bad input for every public entry point of the five modules, with the checks that what comes
back is sane. test_reliability_input runs the table; the risky cases run in a process of their
own (run_case), so this module imports no pytest.

Each case names an entry point, a cloud made from a small box and the settings of the call. It
ends in "ok" when the call returned and its result passed the entry point's checks (labels in
range, counts that agree, no NaN where none may be), or in the type and message of the exception
the call raised.
"""

import math

import numpy as np

import testing_path  # noqa: F401  (puts _vanto_testing on the path)
import _vanto_testing as testing
from isolation import cap_address_space
from synthetic import box_cloud
from vanto import brennic, features, pellor, subsampling, tamsel

OK = "ok"
NAN, INF = float("nan"), float("inf")
U32_MAX = 2**32 - 1

SHAPE = "RuntimeError: coords must be a (N,3) float array"
POSITIVE_SHAPE = "RuntimeError: positive_coords must be a (N,3) float array"
CAST = "RuntimeError: Unable to cast Python instance of type "
INCOMPATIBLE = "TypeError: "
OUT_OF_RANGE = "RuntimeError: seed_index out of range"

# The rows that the non-finite cloud breaks (x NaN, y infinite, z minus infinite, all NaN), and
# the rows the radius queries start from.
BROKEN_ROWS = (5, 7, 9, 11)
QUERY_ROWS = (0,) + BROKEN_ROWS


def make_box():
    """About 1600 points on the six faces of a box, spaced 0.03 apart, and their face labels:
    with the default settings each module finds the six faces."""
    points, faces, _ = box_cloud(np.random.default_rng(1), size=(0.6, 0.5, 0.4), spacing=0.03)
    return points.astype(np.float32), faces.astype(np.int32)


# Made once, when the module is imported: the processes of the isolated cases inherit it.
BOX = make_box()


def non_finite_points(points):
    points = points.copy()
    nan_x, inf_y, minus_inf_z, nan_row = BROKEN_ROWS
    points[nan_x, 0] = NAN
    points[inf_y, 1] = INF
    points[minus_inf_z, 2] = -INF
    points[nan_row] = NAN
    return points


def with_axis(points, axis, value):
    points = points.copy()
    points[:, axis] = value
    return points


COORDS = {
    "box": lambda p: p,
    "non-finite points": non_finite_points,
    "NaN axis": lambda p: with_axis(p, 1, NAN),
    "infinite axis": lambda p: with_axis(p, 2, INF),
    # Around 1e7 neighbouring floats lie 1 apart: the box collapses onto a coarse lattice.
    "far": lambda p: (p.astype(np.float64) + 1e7).astype(np.float32),
    "empty": lambda p: np.zeros((0, 3), np.float32),
    "one point": lambda p: p[:1],
    "duplicates": lambda p: np.repeat(p[:1], 200, axis=0),
    "flat list": lambda p: p[0].tolist(),
    "scalar": lambda p: 1.0,
    "two columns": lambda p: p[:, :2],
    "text": lambda p: "abc",
    "text row": lambda p: [("x", "y", "z")],
}


def labels_for(coords):
    """The box's face labels for a cloud of the box's size, else one region."""
    points, faces = BOX
    rows = np.shape(coords)[0] if np.ndim(coords) else 0
    return faces if rows == len(points) else np.zeros(rows, np.int32)


def assert_labels(labels, n, top):
    assert labels.dtype == np.int32 and labels.shape == (n,)
    assert np.all((labels >= -1) & (labels < top)), (labels.min(), labels.max(), top)


def segment_planar_regions(coords, **settings):
    labels, stats = tamsel.segment_planar_regions(coords, **settings)
    n = len(coords)
    # Global reassignment, on in every case, labels every point that has a position; a point
    # with a NaN or infinite coordinate stays without one.
    assert_labels(labels, n, max(n, 1))
    with np.errstate(over="ignore"):
        finite = np.isfinite(np.asarray(coords, np.float32)).all(axis=1)
    assert np.array_equal(labels < 0, ~finite)
    assert stats["num_points"] == n and stats["num_unassigned"] == np.count_nonzero(~finite)
    assert stats["num_regions_pre_merge"] >= stats["num_regions_post_merge"] >= 0
    assert stats["num_chunks"] >= 1 and math.isfinite(stats["elapsed_seconds"])


def estimate_parameters(coords, **settings):
    epsilon, tau, alpha_deg, info = tamsel.estimate_parameters(coords, **settings)
    n = np.count_nonzero(np.isfinite(coords).all(axis=1))  # the rows the sample is drawn from
    assert np.float32(1e-4) <= epsilon < INF and tau >= 3 and 0.0 < alpha_deg < 90.0
    wanted = settings.get("sample_size", 50000)
    assert info["sample_size_used"] == (min(n, max(wanted, 1)) if n else 0)
    assert all(math.isfinite(v) for v in info.values())


def seeded_grower(coords, seed_index=0, **settings):
    indices, info = tamsel.SeededGrower(coords, **settings).grow(seed_index)
    k = len(indices)
    assert indices.dtype == np.int32 and indices.shape == (k,)
    assert np.all(np.diff(indices) > 0) and np.all((indices >= 0) & (indices < len(coords)))
    assert info == {"seed_index": seed_index, "num_points": k, "accepted": k > 0}
    tau = max(settings.get("params", {}).get("tau", 80), 3)
    assert k == 0 or (seed_index in indices and k >= tau)


def segment_planes(coords, **settings):
    labels, stats = pellor.segment_planes(coords, **settings)
    n, planes = len(coords), stats["planes"]
    assert_labels(labels, n, len(planes))
    assert stats["num_planes"] == len(planes) and stats["cancelled"] is False
    sizes = [plane["size"] for plane in planes]
    assert list(np.bincount(labels[labels >= 0], minlength=len(planes))) == sizes
    assert stats["num_unassigned"] == n - sum(sizes) == np.count_nonzero(labels < 0)
    for plane in planes:
        values = plane["centroid"] + plane["normal"] + (plane["d"],)
        assert all(math.isfinite(v) for v in values), plane
        assert abs(np.linalg.norm(plane["normal"]) - 1.0) < 1e-4


def merge_planar_regions(coords, labels=None, **settings):
    given = labels_for(coords) if labels is None else labels
    merged, stats = brennic.merge_planar_regions(coords, given, **settings)
    n, regions = len(coords), stats["num_output_regions"]
    assert_labels(merged, n, regions)
    assert np.all((merged < 0) == (given < 0))
    assert set(np.unique(merged[merged >= 0])) == set(range(regions))
    # Merging only unites regions: the points of one input region share their output label.
    for label in np.unique(given[given >= 0]):
        assert len(np.unique(merged[given == label])) == 1
    assert stats["num_input_regions"] == len(np.unique(given[given >= 0])) >= regions
    assert stats["cancelled"] is False and math.isfinite(stats["elapsed_seconds"])


def voxel_key(coords, inv_s=10.0):
    for x, y, z in coords:
        key = features.voxel_key(x, y, z, inv_s)
        assert isinstance(key, int) and 0 <= key < 2**32


def compute_voxel_hash(coords, inv_s=10.0):
    cells = len(features.compute_voxel_hash(coords, inv_s))
    assert (cells >= 1) == (len(coords) > 0) and cells <= len(coords)


def is_point_array(coords):
    return np.ndim(coords) == 2 and np.shape(coords)[1] == 3


def index_for(coords, voxel_size, inv_s):
    """The index of `coords` at the scale a query of `voxel_size` expects, unless `inv_s` is
    given; an empty one when `coords` is no point array, which the call itself must report."""
    if not is_point_array(coords):
        return features.VoxelHash()
    if inv_s is None:
        inv_s = INF if voxel_size == 0 else 1.0 / voxel_size
    return features.compute_voxel_hash(coords, inv_s)


def get_neighbor_inds_radius(coords, radius=0.1, voxel_size=0.1, inv_s=None):
    index = index_for(coords, voxel_size, inv_s)
    n = len(coords) if is_point_array(coords) else 0
    queries = [coords[r] for r in QUERY_ROWS if r < n] or [np.zeros(3, np.float32)]
    with np.errstate(over="ignore"):
        r2 = float(np.float32(radius) * np.float32(radius))
    for q in queries:
        found = features.get_neighbor_inds_radius(radius, q, voxel_size, index, coords)
        assert found.dtype == np.uint32 and found.ndim == 1
        assert len(np.unique(found)) == len(found) and np.all(found < n)
        # Every point found lies within the radius of the query.
        offsets = coords[found].astype(np.float64) - q.astype(np.float64)
        assert np.all(np.einsum("ij,ij->i", offsets, offsets) <= r2)


def compute_pcd_features(coords, radius=0.1, voxel_size=0.1, inv_s=None):
    index = index_for(coords, voxel_size, inv_s)
    values, normals = features.compute_pcd_features(radius, voxel_size, coords, index)
    n = len(coords)
    assert values.shape == normals.shape == (n, 3)
    assert values.dtype == normals.dtype == np.float32
    assert np.isfinite(values).all() and np.isfinite(normals).all()
    assert np.allclose(np.linalg.norm(normals, axis=1), 1.0, atol=1e-4)
    tolerance = 1e-5 * np.maximum(np.abs(values[:, 2]), 1.0)
    assert np.all(np.diff(values, axis=1) >= -tolerance[:, None])
    assert np.all(values[:, 0] >= -tolerance)


def spatial_subsample_mask(coords, min_distance=0.08):
    keep = subsampling.spatial_subsample_mask(coords, min_distance)
    assert keep.dtype == np.bool_ and keep.shape == (len(coords),)
    finite = np.isfinite(coords).all(axis=1)
    assert np.all(keep[~finite])  # in no cell: kept, and thinning nothing
    if not finite.any():
        return
    assert keep[finite].any()
    # No two kept points lie within min_distance, measured as the thinning measures it.
    shifted = (coords[finite] - coords[finite].min(axis=0)).astype(np.float64)[keep[finite]]
    with np.errstate(over="ignore"):
        d2 = float(np.float32(min_distance) * np.float32(min_distance))
    for k, p in enumerate(shifted):
        gaps = ((shifted[k + 1 :] - p) ** 2).sum(axis=1)
        assert np.all(gaps > d2)


def provided(value):
    """Normals of one value for every point, made when the case runs."""
    return lambda coords: np.full(np.shape(coords), value, np.float32)


ENTRIES = {
    f.__name__: f
    for f in (
        segment_planar_regions,
        estimate_parameters,
        seeded_grower,
        segment_planes,
        merge_planar_regions,
        voxel_key,
        compute_voxel_hash,
        get_neighbor_inds_radius,
        compute_pcd_features,
        spatial_subsample_mask,
    )
}

ARRAY_ENTRIES = [name for name in ENTRIES if name != "voxel_key"]
FEATURE_ENTRIES = ("compute_voxel_hash", "get_neighbor_inds_radius", "compute_pcd_features")

RISKY_CLOUDS = ["non-finite points", "NaN axis", "infinite axis", "far"]
PLAIN_CLOUDS = ["empty", "one point", "duplicates"]

# id -> (entry, cloud, settings, expected outcome, whether it runs in a process of its own)
CASES = {}


def case(entry, cloud="box", expected=OK, isolated=True, label=None, **settings):
    CASES[f"{entry}[{label or cloud}]"] = (entry, cloud, settings, expected, isolated)


for entry in ENTRIES:
    for cloud in RISKY_CLOUDS:
        case(entry, cloud)
for entry in ARRAY_ENTRIES:
    for cloud in PLAIN_CLOUDS:
        case(entry, cloud, isolated=False)
    shape_error = POSITIVE_SHAPE if entry in FEATURE_ENTRIES else SHAPE
    for cloud in ("flat list", "scalar", "two columns"):
        case(entry, cloud, shape_error, isolated=False)
    case(entry, "text", INCOMPATIBLE, isolated=False)
# Growth needs a seed among the points.
case("seeded_grower", "empty", OUT_OF_RANGE, isolated=False)

# Every setting at and beyond its bounds: each sweep gives every key of the types it names, in the
# field tables of the dictionaries an entry point reads, one value (a negative uint32 is a cast
# error, a case of its own).
SETTINGS_FIELDS = {
    "segment_planar_regions": testing.tamsel_settings_fields(),
    "segment_planes": testing.pellor_settings_fields(),
    "merge_planar_regions": testing.brennic_settings_fields(),
}
SWEEPS = {
    "zero settings": {"float": 0, "uint32": 0, "int32": 0},
    "negative settings": {"float": -1, "int32": -1},
    "NaN settings": {"float": NAN},
    "infinite settings": {"float": INF},
    "largest counts": {"uint32": U32_MAX, "int32": 2**31 - 1},
    "smallest counts": {"int32": -2**31},
}
# Settings that a sweep is called with beside (or over) the swept ones, by entry point and sweep.
SEVERAL_CHUNKS = {"chunking": {"target_points_per_chunk": 200}}
SWEEP_CONTEXT = {
    ("segment_planar_regions", "negative settings"): {"params": {"alpha_deg": -10}},
    ("segment_planar_regions", "NaN settings"): SEVERAL_CHUNKS,
    ("segment_planar_regions", "infinite settings"): SEVERAL_CHUNKS,
}


def swept(fields, values):
    """{dictionary: {key: value}} for every key of `fields` (field tables by dictionary) whose
    type `values` names; a dictionary without such keys is left out."""
    dictionaries = {
        name: {key: values[field["type"]] for key, field in table.items()
               if field["type"] in values}
        for name, table in fields.items()
    }
    return {name: settings for name, settings in dictionaries.items() if settings}


for entry, fields in SETTINGS_FIELDS.items():
    for label, values in SWEEPS.items():
        settings = swept(fields, values)
        if not settings:
            continue
        for name, extra in SWEEP_CONTEXT.get((entry, label), {}).items():
            settings[name] = {**settings.get(name, {}), **extra}
        case(entry, label=label, **settings)

# A chunk (and a thread) per point, but the points coincide: few cells receive any.
case("segment_planar_regions", "duplicates", label="no points per chunk",
     chunking={"target_points_per_chunk": 0})
# Growth from the seeds left fails forever; the window alone would end it after 2^32 - 1 tries.
case("segment_planar_regions", label="endless window", params={"failrate_window": U32_MAX})
# More cells than 32-bit cell keys can number.
case("segment_planar_regions", "duplicates",
     "MemoryError: not enough memory for the chunk buffers of 8589934592 chunks",
     label="2^33 cells",
     chunking={"mode": "explicit", "chunk_x": 2**16, "chunk_y": 2**16, "chunk_z": 2})
case("segment_planar_regions", label="NaN normals", normal_mode="use_provided",
     normals=provided(NAN))
case("segment_planar_regions", label="zero normals", normal_mode="use_existing",
     normals=provided(0.0))
case("segment_planar_regions", label="negative count", expected=CAST, isolated=False,
     params={"tau": -1})

case("estimate_parameters", label="largest counts", sample_size=U32_MAX, seed=U32_MAX)
case("estimate_parameters", label="no sample", sample_size=0)
case("estimate_parameters", label="negative count", expected=INCOMPATIBLE, isolated=False,
     sample_size=-1)

case("seeded_grower", "non-finite points", label="non-finite seed", seed_index=11)
case("seeded_grower", label="extreme settings", params={
    "epsilon": INF, "refit_multiplier": NAN, "first_refit": U32_MAX, "tau": 0,
    "enable_seed_gating": False, "max_dist_from_cent": INF})
case("seeded_grower", label="NaN normals", normal_mode="use_provided", normals=provided(NAN))
case("seeded_grower", label="seed beyond the cloud", expected=OUT_OF_RANGE, isolated=False,
     seed_index=U32_MAX)

case("segment_planes", label="NaN normals", normal_mode="use_provided", normals=provided(NAN))
case("segment_planes", label="infinite normals", normal_mode="use_provided",
     normals=provided(INF))
case("segment_planes", label="negative count", expected=CAST, isolated=False,
     params={"seed": -1})

case("merge_planar_regions", label="extreme labels",
     labels=lambda c: np.where(np.arange(len(c)) % 2, 2**31 - 1, -2**31).astype(np.int32))
case("merge_planar_regions", label="one region per point",
     labels=lambda c: np.arange(len(c), dtype=np.int32) * 1000)
case("merge_planar_regions", label="count beyond 32 bits", expected=CAST, isolated=False,
     params={"min_contact_points": 2**31})
case("merge_planar_regions", label="labels of another length",
     expected="RuntimeError: labels length must match coords row count", isolated=False,
     labels=lambda c: np.zeros(len(c) + 1, np.int32))

for scale in (0.0, -10.0, NAN, INF, 3e38):
    case("voxel_key", inv_s=scale, label=f"inv_s {scale}")
    case("compute_voxel_hash", inv_s=scale, label=f"inv_s {scale}")
case("voxel_key", "text row", INCOMPATIBLE, isolated=False)

for radius, voxel_size in ((0.0, 0.1), (-1.0, 0.1), (0.1, 0.0), (0.1, -1.0), (NAN, 0.1),
                           (0.1, NAN), (INF, 0.1), (0.1, INF), (1e30, 1e-30), (100.0, 1e-3)):
    for entry in ("get_neighbor_inds_radius", "compute_pcd_features"):
        case(entry, label=f"radius {radius} voxel {voxel_size}", radius=radius,
             voxel_size=voxel_size)
case("get_neighbor_inds_radius", label="index of another scale", inv_s=1e-3, isolated=False,
     expected="RuntimeError: voxel_size 0.1 does not match voxel_hash, which was built with "
              "inv_s 0.001 (voxel size 1000)")
case("compute_pcd_features", label="index of another scale", inv_s=1e3, isolated=False,
     expected="RuntimeError: voxel_size 0.1 does not match voxel_hash, which was built with "
              "inv_s 1000 (voxel size 0.001)")

for min_distance, expected, isolated in (
    (0.0, "RuntimeError: min_distance must be > 0", False),
    (-1.0, "RuntimeError: min_distance must be > 0", False),
    (NAN, "RuntimeError: min_distance must be > 0", False),
    (INF, OK, True),
    (3e38, OK, True),
    (1e-6, OK, True),
    (1e-30, OK, True),  # each point its own block: every distinct point is kept
    (1e-39, "RuntimeError: min_distance is too small: 1 / min_distance overflows a 32-bit float", True),
):
    case("spatial_subsample_mask", expected=expected, isolated=isolated,
         label=f"min_distance {min_distance}", min_distance=min_distance)

# Cases that force a huge allocation: run under an address-space cap, they must raise the
# MemoryError that names the chunks. Each point of the cloud reaches billions of chunk cells.
HUGE_CASES = {}
for label, settings, chunks in (
    ("2^32 - 1 cells along x", {"chunking": {"mode": "explicit", "chunk_x": U32_MAX}}, U32_MAX),
    ("every point in 10^9 cells", {"params": {"epsilon": INF}, "chunking": {
        "mode": "explicit", "chunk_x": 1000, "chunk_y": 1000, "chunk_z": 1000}}, 10**9),
):
    HUGE_CASES[f"segment_planar_regions[{label}]"] = (
        "segment_planar_regions", "box", settings,
        f"MemoryError: not enough memory for the chunk buffers of {chunks} chunks")


def outcome(entry, cloud, settings):
    """Calls the entry point on the cloud; "ok" when its result passed the checks, else the
    exception's type and first line. A failed check raises."""
    coords = COORDS[cloud](BOX[0])
    settings = {k: v(coords) if callable(v) else v for k, v in settings.items()}
    try:
        ENTRIES[entry](coords, **settings)
    except AssertionError:
        raise
    except Exception as e:
        return f"{type(e).__name__}: {str(e).splitlines()[0]}"
    return OK


def run_case(case_id):
    entry, cloud, settings, _, _ = CASES[case_id]
    return outcome(entry, cloud, settings)


def run_capped_case(case_id, headroom_mb):
    """run_case for HUGE_CASES, with room for `headroom_mb` MiB more address space."""
    entry, cloud, settings, _ = HUGE_CASES[case_id]
    cap_address_space(headroom_mb)
    return outcome(entry, cloud, settings)
