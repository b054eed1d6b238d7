#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "common/settings_fields.hpp"

namespace vanto {

/// A settings dictionary with the name of the Python argument it was passed as, which a cast
/// error names beside the key.
struct SettingsDict {
    const pybind11::dict& dict;
    const char* name;
};

/// The word that names settings of C++ type T in cast errors; defined for the five types below.
template <typename T>
inline constexpr const char* kSettingType = nullptr;
/// Any number or object convertible to float, rounded to 32 bits (beyond range: infinity).
template <>
inline constexpr const char* kSettingType<float> = "float";
/// An int (bool included) in [0, 2^32 - 1]; a float or a negative number is refused.
template <>
inline constexpr const char* kSettingType<uint32_t> = "uint32";
/// An int (bool included) in the signed 32-bit range; a float is refused.
template <>
inline constexpr const char* kSettingType<int32_t> = "int32";
/// True and False as themselves, None as false, numbers by their truth value; a str, list or
/// other sized object is refused.
template <>
inline constexpr const char* kSettingType<bool> = "bool";
/// A str (as UTF-8), bytes or bytearray.
template <>
inline constexpr const char* kSettingType<std::string> = "str";

/// The cast error of an argument or value that is not of the type it must have: the binding
/// layer's opening, the value's type as str() gives it, then `target`, e.g. "Unable to cast
/// Python instance of type <class 'str'> to brennic.Progress (argument 'progress')".
inline pybind11::cast_error instance_cast_error(pybind11::handle value, const std::string& target) {
    return pybind11::cast_error(
        "Unable to cast Python instance of type " +
        pybind11::str(pybind11::type::handle_of(value)).cast<std::string>() + " to " + target);
}

/// The cast error of a settings value: instance_cast_error with the expected type and where the
/// value was found, e.g. "... of type <class 'str'> to float (key 'epsilon' of params)".
inline pybind11::cast_error settings_cast_error(pybind11::handle value, const char* expected,
                                                const char* key, const char* dict_name) {
    return instance_cast_error(value,
                               std::string(expected) + " (key '" + key + "' of " + dict_name + ")");
}

/// Reads `key` from a settings dictionary: `fallback` when the key is absent, else the value
/// converted by the binding layer's standard conversion for T (conversions allowed). A value
/// that cannot be converted throws settings_cast_error with kSettingType<T>; errors of the
/// dictionary's own lookup propagate unchanged. The dictionary is never written.
template <typename T>
T dict_get(const SettingsDict& d, const char* key, T fallback) {
    static_assert(kSettingType<T> != nullptr, "settings are float, uint32, int32, bool or str");
    const pybind11::str name(key);
    if (!d.dict.contains(name)) return fallback;
    const pybind11::object value = d.dict[name];
    try {
        return pybind11::cast<T>(value);
    } catch (const pybind11::cast_error&) {
        throw settings_cast_error(value, kSettingType<T>, key, d.name);
    }
}

/// The record of `table` with its fields read from `d` in table order, an absent key keeping the
/// member's default, then clamped in table order; the first value that cannot be converted ends
/// the reading with its cast error.
template <const auto& table>
RecordOf<table> read_record(const SettingsDict& d) {
    RecordOf<table> record;
    for_each_field(table, [&](const auto& field) {
        const bool aliased = field.alias != nullptr && !d.dict.contains(field.key);
        const char* key = aliased ? field.alias : field.key;
        auto& member = record.*field.member;
        if (field.units.to_member == nullptr) {
            member = dict_get(d, key, member);
        } else if (d.dict.contains(key)) {
            member = field.units.to_member(dict_get(d, key, member));
        }
    });
    for_each_field(table, [&](const auto& field) {
        record.*field.member = apply_clamp(record.*field.member, field.clamp);
    });
    return record;
}

}  // namespace vanto
