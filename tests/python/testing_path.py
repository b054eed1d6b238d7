"""Importing this module puts the folder of the test-only extension module `_vanto_testing` on the
path: it lives in the test build tree, never in the installed package. The test process and the
processes of isolated calls import it alike."""

import os
import sys
from pathlib import Path

sys.path.insert(
    0,
    os.environ.get(
        "VANTO_TESTING_PATH",
        str(Path(__file__).resolve().parents[2] / "build" / "tests" / "testing"),
    ),
)
