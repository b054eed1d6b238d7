#pragma once

#include <pybind11/numpy.h>

#include <algorithm>
#include <vector>

namespace vanto {

/// A new one-dimensional numpy array of dtype T holding `values`, each converted to T; an empty
/// vector gives an array of shape (0,).
template <typename T, typename U>
pybind11::array_t<T> new_array(const std::vector<U>& values) {
    pybind11::array_t<T> out(static_cast<pybind11::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

}  // namespace vanto
