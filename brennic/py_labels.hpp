#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto::brennic {

/// What the binding layer makes of a `labels` argument whose values are not yet checked: numpy's
/// C-contiguous int32 conversion.
using LabelArray =
    pybind11::array_t<int32_t, pybind11::array::c_style | pybind11::array::forcecast>;

/// The `labels` argument as an array whose values can be range-checked before they are narrowed
/// to int32 (read_labels): numpy's own array of it when that holds integers, booleans or floats,
/// else its LabelArray conversion.
struct LabelsArgument {
    pybind11::array array;
};

/// The LabelsArgument of `src`, or an empty array, with no Python error left set, when numpy
/// makes no array of it that converts to int32 (None, words, Python ints beyond int32 held as
/// objects). Throws a type error naming the dtype for complex, datetime64 and timedelta64
/// arrays, which numpy would cast without a check.
pybind11::array labels_argument(pybind11::handle src);

/// Throws "labels must be a (N,) or (N,1) int array" unless `info` has one dimension, or two
/// with one column, and then "labels length must match coords row count" unless it has
/// `coords_rows` rows.
void check_labels_array(const pybind11::buffer_info& info, std::size_t coords_rows);

/// The labels of a LabelsArgument array that passed check_labels_array, one per row. Integer
/// values must lie in the int32 range and float values must truncate toward zero into it (NaN
/// and infinities do not), else a runtime error names the range and the first value beyond it;
/// smaller integers and booleans are taken as numpy casts them to int32.
std::vector<int32_t> read_labels(const pybind11::array& labels);

}  // namespace vanto::brennic

namespace pybind11::detail {

/// Converts what labels_argument converts; others fail the conversion, so the call raises the
/// binding layer's TypeError, whose signature names the int32 array that labels become (or the
/// type error of labels_argument).
template <>
struct type_caster<vanto::brennic::LabelsArgument> {
    PYBIND11_TYPE_CASTER(vanto::brennic::LabelsArgument,
                         handle_type_name<vanto::brennic::LabelArray>::name);

    bool load(handle src, bool convert) {
        if (!convert && !isinstance<array>(src)) return false;
        value.array = vanto::brennic::labels_argument(src);
        return static_cast<bool>(value.array);
    }
};

}  // namespace pybind11::detail
