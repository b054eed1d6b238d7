"""Bad input at every public entry point ends in a sane result or a clear Python
exception: never a crash, a hang, a sanitizer report or an undefined value (the table and the
checks of each result are in bad_input)."""

import pytest

import bad_input
from isolation import run_isolated


@pytest.mark.parametrize("case_id", list(bad_input.CASES))
def test_bad_input_ends_in_a_sane_result_or_a_clear_error(case_id):
    _, _, _, expected, isolated = bad_input.CASES[case_id]
    if isolated:
        outcome = run_isolated(bad_input.run_case, case_id, timeout=120)
    else:
        outcome = bad_input.run_case(case_id)
    if expected == bad_input.OK:
        assert outcome == expected
    else:
        assert outcome.startswith(expected), outcome


@pytest.mark.resource_limits
@pytest.mark.parametrize("case_id", list(bad_input.HUGE_CASES))
def test_huge_allocations_raise_memory_error(case_id):
    outcome = run_isolated(bad_input.run_capped_case, case_id, 512, timeout=120)
    assert outcome == bad_input.HUGE_CASES[case_id][3]
