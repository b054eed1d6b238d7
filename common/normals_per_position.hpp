#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/geometry.hpp"
#include "common/kd_tree.hpp"

namespace vanto {

/// Applies a normal rule once per position to the entries points[ids[k]], in the order of
/// `ids`: the first entry at each position of `groups` (grouping the entries) hands
/// rule(around, normal) the scatter of the points whose squared distance to its point is below
/// `radius_sq` and its normal normal_of(k); the rule returns whether it set that normal. A later
/// entry at the position takes the first's normal when the rule set it and keeps its own
/// otherwise. A non-finite point's scatter holds no point. Allocates one flag per entry, and only
/// when `groups` groups any.
template <typename NormalOf, typename Rule>
void estimate_normals_per_position(const PointCloudKdTree& tree, const std::vector<Point3f>& points,
                                   const std::vector<uint32_t>& ids, const CoincidentGroups& groups,
                                   float radius_sq, NormalOf&& normal_of, Rule&& rule) {
    std::vector<uint8_t> set(groups.groups() ? ids.size() : 0, 0);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const uint32_t first = groups.first(k);
        if (first != k) {
            if (set[first] != 0) normal_of(k) = normal_of(first);
            continue;
        }
        const NeighbourhoodScatter around = neighbourhood_scatter(tree, points[ids[k]], radius_sq);
        if (rule(around, normal_of(k)) && !set.empty()) set[k] = 1;
    }
}

}  // namespace vanto
