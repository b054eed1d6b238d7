#pragma once

#include <cstdint>
#include <cstring>

namespace vanto {

/// The bits of finite `v` as an unsigned value that orders as the floats do (-0 just below +0):
/// the sign bit set for positive values, every bit flipped for negative ones. The value fits in
/// 32 bits.
inline uint64_t ordered_bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits >> 31 ? ~bits : bits | 0x80000000u;
}

}  // namespace vanto
