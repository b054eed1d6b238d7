import itertools
import subprocess
import sys

import numpy as np
import pytest

from vanto import brennic, features, pellor, subsampling, tamsel

MODULES = ["tamsel", "pellor", "brennic", "features", "subsampling"]


@pytest.mark.parametrize(
    "order", [list(p) for p in itertools.islice(itertools.permutations(MODULES), 0, None, 30)]
)
def test_modules_import_together_in_any_order(order):
    script = "; ".join(f"import vanto.{name}" for name in order) + "; print('ok')"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert result.stdout.strip() == "ok", result.stderr


def test_progress_classes_are_their_modules_own():
    progresses = {
        "tamsel": tamsel.Progress,
        "pellor": pellor.Progress,
        "brennic": brennic.Progress,
        "features": features.Progress,
    }
    assert len(set(progresses.values())) == 4
    assert not hasattr(subsampling, "Progress")
    points = np.zeros((4, 3), dtype=np.float32)
    index = features.compute_voxel_hash(points, 1.0)
    calls = {
        "tamsel": lambda p: tamsel.segment_planar_regions(points, progress=p),
        "pellor": lambda p: pellor.segment_planes(points, progress=p),
        "features": lambda p: features.compute_pcd_features(0.5, 0.5, points, index, p),
    }
    for owner, call in calls.items():
        for other, progress_class in progresses.items():
            if other != owner:
                with pytest.raises(TypeError):
                    call(progress_class())
