#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace vanto {

/// Reads `key` from a settings dictionary: `fallback` when the key is absent, else the value
/// converted by the binding layer's standard conversion for T (conversions allowed). A value
/// that cannot be converted throws the cast error ("Unable to cast Python instance of type ...");
/// errors of the dictionary's own lookup propagate unchanged. The dictionary is never written.
template <typename T>
T dict_get(const pybind11::dict& dict, const char* key, T fallback) {
    const pybind11::str name(key);
    if (!dict.contains(name)) return fallback;
    return pybind11::cast<T>(dict[name]);
}

/// True and False as themselves, None as false, numbers by their truth value; a str, list or
/// other sized object is refused.
inline bool dict_get_bool(const pybind11::dict& d, const char* key, bool fallback) {
    return dict_get<bool>(d, key, fallback);
}

/// Any number or object convertible to float, rounded to 32 bits (beyond range: infinity).
inline float dict_get_float(const pybind11::dict& d, const char* key, float fallback) {
    return dict_get<float>(d, key, fallback);
}

/// An int (bool included) in [0, 2^32 - 1]; a float or a negative number is refused.
inline uint32_t dict_get_uint(const pybind11::dict& d, const char* key, uint32_t fallback) {
    return dict_get<uint32_t>(d, key, fallback);
}

/// An int (bool included) in the signed 32-bit range; a float is refused.
inline int32_t dict_get_int(const pybind11::dict& d, const char* key, int32_t fallback) {
    return dict_get<int32_t>(d, key, fallback);
}

/// A str (as UTF-8), bytes or bytearray.
inline std::string dict_get_text(const pybind11::dict& d, const char* key, std::string fallback) {
    return dict_get<std::string>(d, key, std::move(fallback));
}

}  // namespace vanto
