"""The README's settings tables against the readers: every documented key with its type and
default, and every key a reader returns documented."""

import ast
import importlib
import re
from pathlib import Path

import numpy as np
import pytest

import _vanto_testing as testing

README = Path(__file__).resolve().parents[2] / "README.md"

HEADING = re.compile(r"^#+\s+(.*\S)\s*$")
KEY = re.compile(r"^`(\w+)`$")

# What the type column may say, and the Python type of the reader's value for it.
TYPES = {"float": float, "uint32": int, "int32": int, "bool": bool, "str": str}


def cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def table_under(heading):
    """The rows of the table in the README section under `heading`, as lists of cells, the
    header row first and the separator row left out."""
    lines = README.read_text(encoding="utf-8").splitlines()
    starts = [i for i, line in enumerate(lines) if HEADING.match(line)]
    matching = [i for i in starts if HEADING.match(lines[i]).group(1) == heading]
    assert len(matching) == 1, f"README has {len(matching)} headings {heading!r}"
    start = matching[0]
    end = next((i for i in starts if i > start), len(lines))
    table = [cells(line) for line in lines[start + 1 : end] if line.lstrip().startswith("|")]
    assert table, f"no table under {heading!r}"
    return [table[0]] + [row for row in table[1:] if not set("".join(row)) <= set("-:")]


def settings_table(heading):
    """{key: (type, default)} from the table under `heading`: the rows whose first cell is a key
    in backticks, read by the columns named "type" and "default" in the table's header row."""
    table = table_under(heading)
    header = table[0]
    type_column, default_column = header.index("type"), header.index("default")
    rows = {}
    for row in table[1:]:
        match = KEY.match(row[0])
        if match is None:
            continue
        key = match.group(1)
        assert key not in rows, f"{key} listed twice under {heading!r}"
        rows[key] = (row[type_column], ast.literal_eval(row[default_column].strip("`")))
    return rows


def tamsel_params():
    values = dict(testing.tamsel_settings()["params"])
    # Read in place of global_reassign_enabled when that key is absent, as it is here.
    values["refine_unassigned"] = values["global_reassign_enabled"]
    return values


def tamsel_chunking():
    values = dict(testing.tamsel_settings()["chunking"])
    values["mode"] = values["mode"].decode()
    return values


READERS = [
    ("`tamsel`: `params`", tamsel_params),
    ("`tamsel`: `chunking`", tamsel_chunking),
    ("`tamsel`: `merge`", lambda: testing.tamsel_settings()["merge"]),
    ("`pellor`: `params`", lambda: testing.pellor_settings({})),
    ("`brennic`: `params`", lambda: testing.brennic_merge_params({})),
]


def agrees(type_name, documented, actual):
    if type(actual) is not TYPES.get(type_name):
        return False
    if type_name == "float":
        number = isinstance(documented, (int, float)) and not isinstance(documented, bool)
        return number and np.float32(documented) == np.float32(actual)
    return type(documented) is type(actual) and documented == actual


@pytest.mark.parametrize("heading, read_defaults", READERS, ids=[h for h, _ in READERS])
def test_settings_table_matches_the_reader(heading, read_defaults):
    documented = settings_table(heading)
    actual = read_defaults()
    assert sorted(set(actual) - set(documented)) == [], "read but not documented"
    assert sorted(set(documented) - set(actual)) == [], "documented but not read"
    wrong = {
        key: (type_name, default, actual[key])
        for key, (type_name, default) in documented.items()
        if not agrees(type_name, default, actual[key])
    }
    assert wrong == {}


def test_lock_table_names_every_call():
    """The section on the interpreter lock says, for every function and constructor of the
    modules, what it holds the lock for."""
    documented = {row[0].strip("`") for row in table_under("The interpreter lock")[1:]}
    calls = {"SeededGrower.grow"}
    for name in ("tamsel", "pellor", "brennic", "features", "subsampling"):
        module = importlib.import_module(f"vanto.{name}")
        for attr in dir(module):
            value = getattr(module, attr)
            # The progress classes and the index type are made by the caller only as arguments.
            if attr.startswith("_") or attr in ("Progress", "VoxelHash") or not callable(value):
                continue
            calls.add(f"{name}.{attr}")
    assert sorted(calls - documented) == [], "calls missing from the lock table"
    assert sorted(documented - calls) == [], "rows that name no call"
