#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

#include "common/py_params.hpp"
#include "common/settings_fields.hpp"

namespace vanto::testing {

/// A setting as Python sees it; text as bytes, to show exactly what was read.
template <typename T>
pybind11::object setting_value(const T& value) {
    return pybind11::cast(value);
}
inline pybind11::object setting_value(const std::string& value) { return pybind11::bytes(value); }

/// The bounds of a clamp: () for none, (lo,) for at_least, (lo, hi) for clamped.
inline pybind11::tuple clamp_bounds(NoClamp) { return pybind11::make_tuple(); }
template <typename T>
pybind11::tuple clamp_bounds(AtLeast<T> clamp) {
    return pybind11::make_tuple(clamp.lo);
}
template <typename T>
pybind11::tuple clamp_bounds(Clamped<T> clamp) {
    return pybind11::make_tuple(clamp.lo, clamp.hi);
}

/// {key: value} of every field of `table` in `record`, in the units of the key.
template <const auto& table>
pybind11::dict values_of(const RecordOf<table>& record) {
    pybind11::dict values;
    for_each_field(table, [&](const auto& field) {
        values[field.key] = setting_value(key_value(field, record));
    });
    return values;
}

/// {key: {"type", "default", "clamp", "alias"}} of every field of `table`: the type word of cast
/// errors, the member of a default-constructed record in the units of the key, the clamp's bounds
/// and the key read in place of an absent one (None for none).
template <const auto& table>
pybind11::dict fields_of() {
    const RecordOf<table> defaults{};
    pybind11::dict fields;
    for_each_field(table, [&](const auto& field) {
        using Value = std::decay_t<decltype(defaults.*field.member)>;
        pybind11::dict row;
        row["type"] = kSettingType<Value>;
        row["default"] = setting_value(key_value(field, defaults));
        row["clamp"] = clamp_bounds(field.clamp);
        row["alias"] = field.alias;  // a null key becomes None
        fields[field.key] = row;
    });
    return fields;
}

/// Registers the views of a reader of one `params` dictionary: `values_name`(params) gives the
/// values `parse` reads, `fields_name`() gives {"params": fields_of<table>()}.
template <const auto& table, typename Parse>
void def_params_views(pybind11::module_& m, const char* values_name, const char* fields_name,
                      Parse parse) {
    m.def(
        values_name,
        [parse](const pybind11::dict& params) { return values_of<table>(parse(params)); },
        pybind11::arg("params"));
    m.def(fields_name, [] {
        pybind11::dict fields;
        fields["params"] = fields_of<table>();
        return fields;
    });
}

}  // namespace vanto::testing
