#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// One cell of the chunk grid: its key, the points whose own cell it is (ascending ids) and every
/// point of its overlap range (each id once, ascending).
struct Chunk {
    uint32_t id = 0;
    std::vector<uint32_t> core;
    std::vector<uint32_t> points;
};

/// The chunks of the grid cells that received a point, sorted by id. The grid spans the padded
/// bounding box of the finite coordinates, an automatic grid of more than one cell that of their
/// bulk (`bulk_box`); a point joins every cell whose box widened by the overlap margin
/// `length_unit` x `overlap_factor` (a length) holds it, cell indices clamped to the grid (NaN to
/// 0). An empty cloud gives no chunk; a grid of more than 2^32 cells, or chunks beyond the memory
/// left, throw OutOfMemory for the chunk buffers of the grid's cells.
std::vector<Chunk> plan_chunks(const PointCloud& cloud, const ChunkingSettings& settings,
                               float length_unit);

}  // namespace vanto::tamsel
