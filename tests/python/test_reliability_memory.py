"""Repeated calls of every entry point keep the resident memory flat and the reference counts of
their arguments unchanged, and hand back results that only the caller holds (the calls are in
repeated_calls, each run in a process of its own)."""

import pytest

import repeated_calls
from isolation import run_isolated, under_sanitizers

# Under the sanitizers freed memory waits in a quarantine and the runtime's bookkeeping grows
# with every allocation, so the resident size says nothing there: only the reference counts are
# checked, over fewer rounds. A leak of one label array per round (3.6 KiB) adds 1 MiB.
ROUNDS = 20 if under_sanitizers() else 300
GROWTH_LIMIT_KIB = 512


@pytest.mark.parametrize("entry", list(repeated_calls.ENTRIES))
def test_repeated_calls_leave_memory_and_references_as_they_were(entry):
    growth_kib = run_isolated(repeated_calls.repeat, entry, ROUNDS, timeout=300)
    if not under_sanitizers():
        assert growth_kib <= GROWTH_LIMIT_KIB
