#pragma once

namespace vanto {

/// `value` when it is greater than `lo`, else `lo`: a one-sided clamp that turns NaN into `lo`.
template <typename T>
T at_least(T value, T lo) {
    return value > lo ? value : lo;
}

/// `lo` below the range, `hi` above it, else `value`: a two-sided clamp that leaves NaN as it is.
template <typename T>
T clamped(T value, T lo, T hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace vanto
