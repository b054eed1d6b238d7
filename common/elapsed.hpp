#pragma once

#include <chrono>

namespace vanto {

using SteadyClock = std::chrono::steady_clock;

/// Seconds from `start` to now on the steady clock: the elapsed nanoseconds, a signed 64-bit
/// count, divided by 1e9 in double precision.
inline double seconds_since(SteadyClock::time_point start) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count();
    return static_cast<double>(ns) / 1e9;
}

}  // namespace vanto
