"""Each long call, while it runs with the lock released, is polled and cancelled from a second
thread while a third runs another call of the same module: the third gives what it gives alone,
the cancelled call ends as its module ends a cancelled call, and nothing deadlocks (the scenarios are in
concurrent_calls, each run in a process of its own, so that a deadlock fails by its timeout).
A scenario whose cancel came too late for the call to take it is tried again on a larger input,
a bounded number of times, and fails when no try got its cancel in. A call whose threads the
system refuses goes on with those it has (limited_calls)."""

import pytest

import concurrent_calls
import limited_calls
from isolation import run_in_fresh_interpreter, run_isolated


@pytest.mark.parametrize("module", list(concurrent_calls.SCENARIOS))
def test_cancel_and_a_concurrent_call_while_a_call_runs(module):
    tries, polls = run_isolated(concurrent_calls.run_scenario, module, timeout=600)
    assert 1 <= tries <= concurrent_calls.TRIES and polls >= 1


@pytest.mark.resource_limits
@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("entry", list(limited_calls.ENTRIES))
def test_refused_threads_leave_the_result_as_it_is(entry, threads):
    # `threads` counts the calling thread: with 1 the system refuses every thread the call asks for.
    expected = limited_calls.ENTRIES[entry](limited_calls.cloud())
    outcome = run_in_fresh_interpreter(limited_calls.with_few_threads, entry, threads, timeout=300)
    assert outcome == expected
