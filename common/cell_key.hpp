#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vanto {

/// Integer coordinates of a cubic cell of a sparse grid.
struct CellKey {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;

    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

/// One splitmix64 step per coordinate, combined as x ^ (y << 1) ^ (z << 2); the low 32 bits are
/// the hash on every platform.
struct CellKeyHash {
    static uint64_t mix(uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    static uint32_t hash32(const CellKey& k) {
        const uint64_t h = mix(static_cast<uint64_t>(k.x)) ^
                           (mix(static_cast<uint64_t>(k.y)) << 1) ^
                           (mix(static_cast<uint64_t>(k.z)) << 2);
        return static_cast<uint32_t>(h);
    }
    std::size_t operator()(const CellKey& k) const { return hash32(k); }
};

/// Largest magnitude of a cell coordinate: far beyond any real grid, yet a few cells either side
/// of it still fit into 64 bits.
constexpr int64_t kMaxCellCoordinate = int64_t{1} << 62;

/// floor(scaled) as a cell coordinate, saturated to +-kMaxCellCoordinate; NaN gives cell 0. The
/// clamp happens in floating point, so no out-of-range value reaches the integer conversion.
inline int64_t cell_coordinate(double scaled) {
    constexpr double limit = static_cast<double>(kMaxCellCoordinate);
    if (!(scaled == scaled)) return 0;
    const double floored = std::floor(scaled);
    if (floored >= limit) return kMaxCellCoordinate;
    if (floored <= -limit) return -kMaxCellCoordinate;
    return static_cast<int64_t>(floored);
}

}  // namespace vanto
