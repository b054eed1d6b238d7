import numpy as np
import pytest

import testing_path  # noqa: F401  (puts _vanto_testing on the path)
from isolation import under_sanitizers


@pytest.fixture
def rng():
    return np.random.default_rng(12345)


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "resource_limits: runs in a process of its own under an address or thread limit"
    )


def pytest_collection_modifyitems(config, items):
    # The sanitizer runtimes reserve terabytes of address space up front and write their reports
    # as the user who started the run, so a process under such limits (or run as another user)
    # cannot run under them; those cases run in the normal build only.
    if not under_sanitizers():
        return
    skip = pytest.mark.skip(reason="resource limits do not work under the sanitizers")
    for item in items:
        if "resource_limits" in item.keywords:
            item.add_marker(skip)
