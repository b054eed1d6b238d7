import os
import sys
from pathlib import Path

import numpy as np
import pytest

# The test-only extension module lives in the test build tree, never in the installed package.
_testing_path = os.environ.get(
    "VANTO_TESTING_PATH", str(Path(__file__).resolve().parents[2] / "build" / "tests" / "testing")
)
sys.path.insert(0, _testing_path)


@pytest.fixture
def rng():
    return np.random.default_rng(12345)
