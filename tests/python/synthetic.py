"""Seeded synthetic point clouds with known planar structure."""

import numpy as np


def plane_patch(rng, origin, u, v, size_u, size_v, spacing, noise=0.0):
    """Jittered grid on the rectangle origin + s*u + t*v, s in [0, size_u], t in [0, size_v].

    Returns (points, normal): float64 points and the unit normal u x v.
    """
    origin, u, v = (np.asarray(a, dtype=np.float64) for a in (origin, u, v))
    u = u / np.linalg.norm(u)
    v = v / np.linalg.norm(v)
    s = np.arange(0.0, size_u + 1e-12, spacing)
    t = np.arange(0.0, size_v + 1e-12, spacing)
    ss, tt = np.meshgrid(s, t, indexing="ij")
    ss = ss.ravel() + rng.uniform(-0.25, 0.25, ss.size) * spacing
    tt = tt.ravel() + rng.uniform(-0.25, 0.25, tt.size) * spacing
    normal = np.cross(u, v)
    normal /= np.linalg.norm(normal)
    pts = origin + ss[:, None] * u + tt[:, None] * v
    if noise:
        pts += rng.normal(0.0, noise, ss.size)[:, None] * normal
    return pts, normal


# Offsets of a patch from the origin up to projected coordinates, and radii from 1 to 10 cm, each
# radius also the cell size: the places where a query's grid and the index's may drift apart.
FAR_PATCH_CASES = [
    (offset, radius) for offset in (0.0, 1e4, 5e5, 2e6, 5e6) for radius in (0.01, 0.05, 0.1)
]


def far_patch(rng, offset, n=2000, side=2.0):
    """`n` float32 points on a tilted, slightly noisy side x side patch around
    (offset, offset, 100), where the float32 rows are as coarse as a projected tile's."""
    u, v = rng.uniform(-side / 2, side / 2, size=(2, n))
    z = 100.0 + 0.3 * u + 0.2 * v + rng.normal(0.0, 0.002, n)
    return np.c_[offset + u, offset + v, z].astype(np.float32)


def box_cloud(rng, size=(1.2, 1.0, 0.8), spacing=0.02, noise=0.0005):
    """The six faces of an axis-aligned box with one corner at the origin.

    Returns (points, labels, normals): points (N,3) float64 shuffled, the face index 0..5 of every
    point, and the six outward unit normals.
    """
    sx, sy, sz = size
    faces = [
        ((0, 0, 0), (1, 0, 0), (0, 1, 0), sx, sy, (0, 0, -1)),
        ((0, 0, sz), (1, 0, 0), (0, 1, 0), sx, sy, (0, 0, 1)),
        ((0, 0, 0), (1, 0, 0), (0, 0, 1), sx, sz, (0, -1, 0)),
        ((0, sy, 0), (1, 0, 0), (0, 0, 1), sx, sz, (0, 1, 0)),
        ((0, 0, 0), (0, 1, 0), (0, 0, 1), sy, sz, (-1, 0, 0)),
        ((sx, 0, 0), (0, 1, 0), (0, 0, 1), sy, sz, (1, 0, 0)),
    ]
    chunks, labels = [], []
    # Faces meet along the edges; keep each face's points strictly inside its rectangle so that
    # every point has one true face.
    margin = spacing * 0.5
    for k, (origin, u, v, su, sv, _) in enumerate(faces):
        o = np.asarray(origin, float) + margin * (np.asarray(u, float) + np.asarray(v, float))
        pts, _ = plane_patch(rng, o, u, v, su - 2 * margin, sv - 2 * margin, spacing, noise)
        chunks.append(pts)
        labels.append(np.full(len(pts), k))
    points = np.concatenate(chunks)
    labels = np.concatenate(labels)
    order = rng.permutation(len(points))
    normals = np.array([f[5] for f in faces], dtype=np.float64)
    return points[order], labels[order], normals
