#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>

namespace vanto {

/// A settings dictionary with the name of the Python argument it was passed as, which a cast
/// error names beside the key.
struct SettingsDict {
    const pybind11::dict& dict;
    const char* name;
};

/// The cast error of a settings value: the binding layer's opening, then the expected type and
/// where the value was found, e.g. "... of type <class 'str'> to float (key 'epsilon' of params)".
inline pybind11::cast_error settings_cast_error(pybind11::handle value, const char* expected,
                                                const char* key, const char* dict_name) {
    return pybind11::cast_error(
        "Unable to cast Python instance of type " +
        pybind11::str(pybind11::type::handle_of(value)).cast<std::string>() + " to " + expected +
        " (key '" + key + "' of " + dict_name + ")");
}

/// Reads `key` from a settings dictionary: `fallback` when the key is absent, else the value
/// converted by the binding layer's standard conversion for T (conversions allowed). A value
/// that cannot be converted throws settings_cast_error with the word `expected`; errors of the
/// dictionary's own lookup propagate unchanged. The dictionary is never written.
template <typename T>
T dict_get(const SettingsDict& d, const char* key, T fallback, const char* expected) {
    const pybind11::str name(key);
    if (!d.dict.contains(name)) return fallback;
    const pybind11::object value = d.dict[name];
    try {
        return pybind11::cast<T>(value);
    } catch (const pybind11::cast_error&) {
        throw settings_cast_error(value, expected, key, d.name);
    }
}

/// True and False as themselves, None as false, numbers by their truth value; a str, list or
/// other sized object is refused.
inline bool dict_get_bool(const SettingsDict& d, const char* key, bool fallback) {
    return dict_get<bool>(d, key, fallback, "bool");
}

/// Any number or object convertible to float, rounded to 32 bits (beyond range: infinity).
inline float dict_get_float(const SettingsDict& d, const char* key, float fallback) {
    return dict_get<float>(d, key, fallback, "float");
}

/// An int (bool included) in [0, 2^32 - 1]; a float or a negative number is refused.
inline uint32_t dict_get_uint(const SettingsDict& d, const char* key, uint32_t fallback) {
    return dict_get<uint32_t>(d, key, fallback, "uint32");
}

/// An int (bool included) in the signed 32-bit range; a float is refused.
inline int32_t dict_get_int(const SettingsDict& d, const char* key, int32_t fallback) {
    return dict_get<int32_t>(d, key, fallback, "int32");
}

/// A str (as UTF-8), bytes or bytearray.
inline std::string dict_get_text(const SettingsDict& d, const char* key, std::string fallback) {
    return dict_get<std::string>(d, key, std::move(fallback), "str");
}

}  // namespace vanto
