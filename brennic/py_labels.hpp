#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto::brennic {

/// The `labels` argument as numpy makes an array of it, with its own dtype, so that the values
/// can be range-checked before they are narrowed to int32 (read_labels).
struct LabelsArgument {
    pybind11::array array;
};

/// Throws "labels must be a (N,) or (N,1) int array" unless `info` has one dimension, or two
/// with one column, and then "labels length must match coords row count" unless it has
/// `coords_rows` rows.
void check_labels_array(const pybind11::buffer_info& info, std::size_t coords_rows);

/// The labels of an array that passed check_labels_array, one per row. Integer values must lie
/// in the int32 range, else a runtime error names the range and the first value beyond it;
/// values of any other dtype are cast as numpy casts them to int32 (floats truncated toward
/// zero), and an array numpy cannot cast raises numpy's error.
std::vector<int32_t> read_labels(const pybind11::array& labels);

}  // namespace vanto::brennic

namespace pybind11::detail {

/// Converts any object that numpy can turn into an array; others fail the conversion, so the
/// call raises the binding layer's TypeError.
template <>
struct type_caster<vanto::brennic::LabelsArgument> {
    PYBIND11_TYPE_CASTER(vanto::brennic::LabelsArgument, const_name("numpy.ndarray"));

    bool load(handle src, bool convert) {
        if (!convert && !isinstance<array>(src)) return false;
        value.array = array::ensure(src);
        return static_cast<bool>(value.array);
    }
};

}  // namespace pybind11::detail
