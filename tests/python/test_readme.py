"""The README's settings tables against the readers' field tables: every documented key with its
type, default and clamp, and every key a reader reads documented."""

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
SECTION = re.compile(r"^`\w+`: `\w+`$")
CLAMP = re.compile(r"^(?:≥ (\S+)|\[(\S+), (\S+)\])$")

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
    """{key: (type, default, clamp cell)} from the table under `heading`: the rows whose first
    cell is a key in backticks, read by the columns named "type", "default" and "clamp" in the
    table's header row."""
    table = table_under(heading)
    header = table[0]
    columns = [header.index(name) for name in ("type", "default", "clamp")]
    rows = {}
    for row in table[1:]:
        match = KEY.match(row[0])
        if match is None:
            continue
        key = match.group(1)
        assert key not in rows, f"{key} listed twice under {heading!r}"
        type_name, default, clamp = (row[column] for column in columns)
        rows[key] = (type_name, ast.literal_eval(default.strip("`")), clamp)
    return rows


def clamp_bounds(cell, type_name):
    """The bounds a clamp cell shows: "≥ b" (b,), "[a, b]" (a, b), "—" for a number taken as
    given and an empty cell for a bool or str ()."""
    if cell == ("" if type_name in ("bool", "str") else "—"):
        return ()
    match = CLAMP.match(cell)
    assert match is not None, f"clamp {cell!r} of a {type_name} key"
    return tuple(ast.literal_eval(bound) for bound in match.groups() if bound is not None)


def comparable(type_name, value):
    """A float key's number as the 32-bit float it is read as; any other value with its type."""
    if type_name == "float" and isinstance(value, (int, float)) and not isinstance(value, bool):
        return float(np.float32(value))
    return type(value), value


def row(type_name, default, bounds):
    return (type_name, comparable(type_name, default),
            tuple(comparable(type_name, bound) for bound in bounds))


def documented_rows(heading):
    """{key: (type, default, clamp bounds)} as the README's table under `heading` states them."""
    return {
        key: row(type_name, default, clamp_bounds(clamp, type_name))
        for key, (type_name, default, clamp) in settings_table(heading).items()
    }


def field_rows(fields):
    """{key: (type, default, clamp bounds)} of a field table, its aliases as keys of their own and
    text as str."""
    rows = {}
    for key, field in fields.items():
        default = field["default"]
        rows[key] = row(field["type"], default.decode() if isinstance(default, bytes) else default,
                        field["clamp"])
        if field["alias"] is not None:
            rows[field["alias"]] = rows[key]
    return rows


# The settings dictionaries of each module, as the field tables of the readers give them.
TABLES = {
    f"`{module}`: `{dictionary}`": fields
    for module, view in [
        ("tamsel", testing.tamsel_settings_fields),
        ("pellor", testing.pellor_settings_fields),
        ("brennic", testing.brennic_settings_fields),
    ]
    for dictionary, fields in view().items()
}


@pytest.mark.parametrize("heading", TABLES)
def test_settings_table_matches_the_field_table(heading):
    documented = documented_rows(heading)
    actual = field_rows(TABLES[heading])
    assert sorted(set(actual) - set(documented)) == [], "read but not documented"
    assert sorted(set(documented) - set(actual)) == [], "documented but not read"
    wrong = {key: (documented[key], actual[key]) for key in documented
             if documented[key] != actual[key]}
    assert wrong == {}


def test_every_settings_section_has_a_field_table():
    lines = README.read_text(encoding="utf-8").splitlines()
    sections = {HEADING.match(line).group(1) for line in lines if HEADING.match(line)}
    assert sorted(h for h in sections if SECTION.match(h) and h not in TABLES) == []


MODULES = ("tamsel", "pellor", "brennic", "features", "subsampling")


def public_calls():
    """"module.name" of every public function and class of the modules."""
    calls = set()
    for name in MODULES:
        module = importlib.import_module(f"vanto.{name}")
        calls |= {f"{name}.{attr}" for attr in dir(module)
                  if not attr.startswith("_") and callable(getattr(module, attr))}
    return calls


def test_lock_table_names_every_call():
    """The section on the interpreter lock says, for every function and constructor of the
    modules, what it holds the lock for."""
    documented = {row[0].strip("`") for row in table_under("The interpreter lock")[1:]}
    # The progress classes and the index type are made by the caller only as arguments.
    calls = {call for call in public_calls()
             if call.split(".")[1] not in ("Progress", "VoxelHash")} | {"SeededGrower.grow"}
    assert sorted(calls - documented) == [], "calls missing from the lock table"
    assert sorted(documented - calls) == [], "rows that name no call"


def split_arguments(text, brackets):
    """The comma-separated parts of `text`, not splitting inside the `brackets` pair."""
    parts, depth, start = [], 0, 0
    for i, char in enumerate(text + ","):
        depth += (char == brackets[0]) - (char == brackets[1])
        if char == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    return [part for part in parts if part]


def parameters(call):
    """[(name, default or None)] of a documented call ("tamsel.estimate_parameters",
    "tamsel.SeededGrower", "SeededGrower.grow", "tamsel.SeededGrower.grow"), read off the
    signature line that the module itself gives the function."""
    path = call.split(".")
    function = importlib.import_module(f"vanto.{'tamsel' if path[0] == 'SeededGrower' else path[0]}")
    for attr in path[path[0] != "SeededGrower":]:
        function = getattr(function, attr)
    if isinstance(function, type):
        function = function.__init__
    signature = function.__doc__.splitlines()[0]
    inside = signature[signature.index("(") + 1 : signature.rindex(")")]
    found = []
    for part in split_arguments(inside, "[]"):
        name, _, default = part.partition(" = ")
        found.append((name.split(":")[0].strip(), ast.literal_eval(default) if default else None))
    return [(name, default) for name, default in found if name != "self"]


def parameter_names(call):
    return [name for name, _ in parameters(call)]


def block_under(heading):
    """The lines of the first fenced block in the README section under `heading`."""
    text = README.read_text(encoding="utf-8")
    start = text.index(f"\n## {heading}\n")
    opening = text.index("```\n", start) + 4
    return text[opening : text.index("```\n", opening)].splitlines()


def test_signatures_match_the_modules():
    """Every public function and class, and `SeededGrower.grow`, is listed under "Signatures"
    with the parameter names and defaults that the module gives it."""
    documented = {}
    for line in block_under("Signatures"):
        call, _, rest = line.partition(" -> ")[0].partition("(")
        arguments = split_arguments(rest.removesuffix(")"), "{}")
        documented[call] = [(name, ast.literal_eval(default) if default else None)
                            for name, _, default in (a.partition("=") for a in arguments)]
    calls = public_calls() | {"tamsel.SeededGrower.grow"}
    assert sorted(calls - set(documented)) == [], "calls missing from the signatures"
    assert sorted(set(documented) - calls) == [], "lines that name no call"
    wrong = {call: (listed, parameters(call)) for call, listed in documented.items()
             if listed != parameters(call)}
    assert wrong == {}


def test_plain_arguments_rows_name_arguments_of_their_calls():
    calls, stray = [], []
    for row in table_under("Plain arguments")[1:]:
        calls = re.findall(r"`([\w.]+)`", row[0]) or calls
        documented = [name.split("=")[0] for name in re.findall(r"`([^`]+)`", row[1])]
        assert calls and documented, f"row {row}"
        stray += [(call, name) for call in calls for name in documented
                  if name not in parameter_names(call)]
    assert stray == [], "rows naming no argument of their call"
