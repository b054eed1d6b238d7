"""Repeated calls of every entry point keep the resident memory flat and the reference counts of
their arguments unchanged, and hand back results that only the caller holds (the calls are in
repeated_calls, each run in a process of its own). A call that runs short of address space, for
its threads or its data, gives its result or raises MemoryError (limited_calls), whose message
names the large structure that did not fit."""

import pytest

import limited_calls
import repeated_calls
from isolation import run_in_fresh_interpreter, run_isolated, under_sanitizers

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


@pytest.mark.resource_limits
@pytest.mark.parametrize("headroom_mb", [8, 16, 24, 40, 64])
@pytest.mark.parametrize("entry", list(limited_calls.ENTRIES))
def test_capped_memory_leaves_the_result_or_raises_memory_error(entry, headroom_mb):
    # A few thread stacks fit into the smaller headrooms, all of them into the larger ones.
    expected = limited_calls.ENTRIES[entry](limited_calls.cloud())
    outcome = run_in_fresh_interpreter(
        limited_calls.with_capped_memory, entry, headroom_mb, timeout=300
    )
    assert outcome in (expected, "MemoryError")


@pytest.mark.resource_limits
@pytest.mark.parametrize(
    ("call", "headroom_mb", "message"),
    [
        ("contact map", 128, "not enough memory for the contact map of 10000 regions"),
        ("kd-tree", 40, "not enough memory for the kd-tree of 1000000 points"),
        ("voxel index", 8, "not enough memory for the voxel index of 1000000 points"),
    ],
)
def test_memory_error_names_the_structure_that_did_not_fit(call, headroom_mb, message):
    text = run_isolated(limited_calls.memory_error_text, call, headroom_mb, timeout=120)
    assert text == message
