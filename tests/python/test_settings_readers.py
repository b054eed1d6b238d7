"""What every settings reader does alike: absent keys take the defaults of its field table,
unknown keys are ignored and the dictionaries it reads are never written."""

import copy

import pytest

import _vanto_testing as testing

# Per module: the values read from the given dictionaries, and the field tables, both by
# dictionary name.
READERS = {
    "tamsel": (lambda **d: testing.tamsel_settings(**d), testing.tamsel_settings_fields),
    "pellor": (lambda **d: {"params": testing.pellor_settings(d.get("params", {}))},
               testing.pellor_settings_fields),
    "brennic": (lambda **d: {"params": testing.brennic_merge_params(d.get("params", {}))},
                testing.brennic_settings_fields),
}


def defaults(module):
    """The defaults of the module's field tables, by dictionary and key."""
    tables = READERS[module][1]()
    return {name: {key: field["default"] for key, field in fields.items()}
            for name, fields in tables.items()}


def read(module, **dictionaries):
    return READERS[module][0](**dictionaries)


@pytest.mark.parametrize("module", READERS)
def test_empty_dictionaries_give_the_defaults_that_no_clamp_moves(module):
    assert read(module) == defaults(module)


@pytest.mark.parametrize(
    "module, dictionaries",
    [
        ("tamsel", {"params": {"chunk_x": 0, "epsilonn": "ignored"}}),
        ("tamsel", {"chunking": {"epsilon": "x"}, "merge": {"tau": None}}),
        ("pellor", {"params": {"epsilonn": "ignored", "alpha_deg": None}}),
        ("brennic", {"params": {"epsilon": 1, "tau": "x"}}),
    ],
)
def test_unknown_keys_are_ignored(module, dictionaries):
    assert read(module, **dictionaries) == defaults(module)


@pytest.mark.parametrize(
    "module, dictionaries",
    [
        ("tamsel", {"params": {"tau": 2}, "chunking": {"overlap_factor": 1.0},
                    "merge": {"angle_deg": 120}}),
        ("pellor", {"params": {"epsilon": 0, "min_points": 1}}),
        ("brennic", {"params": {"neighbor_radius": 0, "min_region_size": -5}}),
    ],
)
def test_dictionaries_are_never_written(module, dictionaries):
    given = copy.deepcopy(dictionaries)
    read(module, **given)
    assert given == dictionaries
