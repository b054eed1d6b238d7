/*
 * Collects the ids of the indexed points within a radius of one query point. Cells are visited
 * through RadiusQuery, and each scanned cell's rows are checked against the cell before its
 * distances are tested.
 */
#include "features/radius_query.hpp"

namespace vanto::features {

std::vector<uint32_t> radius_neighbors(float radius, float qx, float qy, float qz, float voxel_size,
                                       const VoxelHashIndex& index, const float* rows) {
    const std::vector<uint32_t>& ids = index.ids();
    const auto point_at = [&](uint32_t entry) {
        const float* p = rows + 3 * std::size_t{ids[entry]};
        return Point3f{p[0], p[1], p[2]};
    };
    std::vector<uint32_t> found;
    // The visited entry is a position in ids(), so it is mapped through ids to the point's row id.
    const auto keep = [&](uint32_t entry, const Point3f&) { found.push_back(ids[entry]); };
    const RadiusQuery query(radius, voxel_size, index);
    const Point3f q{qx, qy, qz};
    query.for_each_cell(q, index, [&](uint32_t cell) {
        const VoxelHashIndex::Span span = index.span(cell);
        // Every entry of the cell is checked, not only the hits, so rows from other points throw
        // even when none of them lie within the radius.
        for (uint32_t e = span.begin; e < span.end; ++e) {
            const Point3f p = point_at(e);
            index.check_entry_point(cell, p.x, p.y, p.z);
        }
        query.scan_cell(cell, q, index, point_at, keep);
    });
    return found;
}

}  // namespace vanto::features
