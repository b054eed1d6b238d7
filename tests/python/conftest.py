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


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "caps_address_space: runs a subprocess under an address-space limit"
    )


def pytest_collection_modifyitems(config, items):
    # The sanitizer runtimes reserve terabytes of address space up front, so a capped process
    # cannot run under them; those cases run in the normal build only.
    preload = os.environ.get("LD_PRELOAD", "")
    if "libasan" not in preload and "libtsan" not in preload:
        return
    skip = pytest.mark.skip(reason="address-space limits do not work under the sanitizers")
    for item in items:
        if "caps_address_space" in item.keywords:
            item.add_marker(skip)
