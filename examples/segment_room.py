"""Segments a synthetic room into planar regions and prints what it found.

Run through `scripts/example` (it builds vanto first); an optional argument sets the number of
points (default 400000).
"""

import sys
import threading

import numpy as np
from room import room_scene

from vanto import tamsel


def watch(progress, finished):
    """Prints a progress line whenever a step of the segmentation completes."""
    last = None
    while not finished.wait(0.1):
        state = (progress.done(), progress.total())
        if state != last and state[1] > 0:
            print(f"  progress: {state[0]}/{state[1]} steps", flush=True)
            last = state


def main(num_points=400_000):
    points, plane_ids, planes = room_scene(num_points)
    print(f"room scene: {len(points)} points on {len(planes)} true planes")

    progress = tamsel.Progress()
    finished = threading.Event()
    watcher = threading.Thread(target=watch, args=(progress, finished))
    watcher.start()
    try:
        labels, stats = tamsel.segment_planar_regions(
            points, chunking={"target_points_per_chunk": 100_000}, progress=progress
        )
    finally:
        finished.set()
        watcher.join()

    print(
        f"{stats['num_regions_post_merge']} regions after merging "
        f"({stats['num_regions_pre_merge']} grown in {stats['num_chunks']} chunks), "
        f"{stats['num_unassigned']} points unassigned, {stats['elapsed_seconds']:.2f} s"
    )
    ids, sizes = np.unique(labels[labels >= 0], return_counts=True)
    order = np.argsort(-sizes)
    print("largest regions:")
    for label, size in zip(ids[order][:12], sizes[order][:12]):
        members = points[labels == label].astype(np.float64)
        centred = members - members.mean(axis=0)
        normal = np.linalg.eigh(centred.T @ centred)[1][:, 0]
        normal *= np.sign(normal[np.argmax(np.abs(normal))])
        truth = np.bincount(plane_ids[labels == label]).argmax()
        print(
            f"  region {label:4d}: {size:7d} points, normal "
            f"({normal[0]:+.3f}, {normal[1]:+.3f}, {normal[2]:+.3f}), mostly true plane {truth}"
        )
    print_score(labels, stats["num_regions_post_merge"], plane_ids, len(planes))


def score(labels, num_regions, plane_ids, num_planes):
    """(found, shares): how many true planes have a region of their own, that is a planar region
    that holds most of the plane's points and whose points mostly lie on that plane, and the share
    of each plane's points in its region."""
    planar = (labels >= 0) & (labels < num_regions)
    counts = np.zeros((num_planes, max(num_regions, 1)), dtype=np.int64)
    np.add.at(counts, (plane_ids[planar], labels[planar]), 1)
    plane_sizes = np.bincount(plane_ids, minlength=num_planes)
    region = counts.argmax(axis=1)
    share = counts[np.arange(num_planes), region] / np.maximum(plane_sizes, 1)
    found = (share > 0.5) & (counts.argmax(axis=0)[region] == np.arange(num_planes))
    return int(found.sum()), share


def print_score(labels, num_regions, plane_ids, num_planes):
    """Prints the score of the regions against the true planes."""
    found, share = score(labels, num_regions, plane_ids, num_planes)
    print(
        f"found {found} of {num_planes} true planes; share of a plane's points in its "
        f"region: mean {share.mean():.1%}, lowest {share.min():.1%}"
    )


if __name__ == "__main__":
    main(*(int(a) for a in sys.argv[1:]))
