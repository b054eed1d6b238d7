import importlib
import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

from vanto import tamsel

MISMATCH = (
    "Python version mismatch: module was compiled for Python 3.12, "
    "but the interpreter version is incompatible: {}."
)

FAKE_VERSION_SOURCE = r"""
#include <stdlib.h>
const char *Py_GetVersion(void) { return getenv("FAKE_PY_VERSION"); }
"""


def test_reimport_returns_the_cached_module():
    first = importlib.import_module("vanto.tamsel")
    del sys.modules["vanto.tamsel"]
    try:
        again = importlib.import_module("vanto.tamsel")
        assert again is first
    finally:
        sys.modules["vanto.tamsel"] = first


@pytest.fixture(scope="module")
def fake_version_library(tmp_path_factory):
    """A shared library whose Py_GetVersion returns $FAKE_PY_VERSION, to preload."""
    compiler = shutil.which(sysconfig.get_config_var("CC").split()[0]) or shutil.which("cc")
    assert compiler, "a C compiler is needed to build the version shim"
    folder = tmp_path_factory.mktemp("fake_version")
    source = folder / "fake_version.c"
    source.write_text(FAKE_VERSION_SOURCE)
    library = folder / "libfake_version.so"
    # The compiler runs without the libraries a sanitizer run preloads: their leak check would
    # fail it on the memory it never frees.
    env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    command = [compiler, "-shared", "-fPIC", "-o", str(library), str(source)]
    subprocess.run(command, env=env, check=True)
    return library


@pytest.mark.parametrize(
    "version, accepted",
    [
        ("3.12.1 (main, fake)", True),
        ("3.12", True),
        ("3.11.2 (main, fake)", False),
        ("3.120.0", False),
        ("3.1", False),
        ("4.12.0", False),
    ],
)
def test_version_check(fake_version_library, version, accepted):
    env = dict(os.environ, FAKE_PY_VERSION=version)
    env["LD_PRELOAD"] = " ".join(filter(None, [env.get("LD_PRELOAD"), str(fake_version_library)]))
    script = (
        "try:\n"
        "    import vanto.tamsel\n"
        "    print('imported')\n"
        "except ImportError as e:\n"
        "    print(e)\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True
    )
    expected = "imported" if accepted else MISMATCH.format(version)
    assert result.stdout.strip() == expected


def test_progress_has_no_chunk_statuses_when_new_and_after_a_reset():
    p = tamsel.Progress()
    assert p.chunk_statuses() == []
    p.reset(7)
    assert p.chunk_statuses() == []
