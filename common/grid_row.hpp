#pragma once

#include <cstdint>

namespace vanto {

/// A point bucketed in a grid: its coordinates and a 32-bit id that the grid's user gives it (a
/// point index, a region index), in one 16-byte row so that a cell's rows stream through memory.
struct alignas(16) GridRow {
    float x;
    float y;
    float z;
    uint32_t id;
};

}  // namespace vanto
