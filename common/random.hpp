#pragma once

#include <cstdint>
#include <random>

namespace vanto {

/// Uniform position in [0, m - 1] for 1 <= m <= 2^32 - 1 from a 32-bit Mersenne Twister:
/// scale = floor((2^32 - 1) / m), outputs at or above m * scale are discarded, and the position
/// is output / scale. The rule is fixed so that a given seed always yields the same positions.
inline uint32_t uniform_position(std::mt19937& gen, uint32_t m) {
    const uint32_t scale = UINT32_MAX / m;
    const uint32_t limit = m * scale;
    uint32_t v;
    do {
        v = static_cast<uint32_t>(gen());
    } while (v >= limit);
    return v / scale;
}

}  // namespace vanto
