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
    RadiusQuery(radius, voxel_size)
        .for_each({qx, qy, qz}, index, point_at,
                  [&](uint32_t entry, const Point3f&) { found.push_back(ids[entry]); });
    return found;
}

}  // namespace vanto::features
