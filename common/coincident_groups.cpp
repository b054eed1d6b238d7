#include "common/coincident_groups.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/cell_key.hpp"
#include "common/kd_tree.hpp"

namespace vanto {
namespace {

// The bits of a coordinate, with -0 taken as +0 since the two coincide.
int64_t coordinate_bits(float c) {
    const float positive_zero = c + 0.f;  // -0 + 0 is +0; every other value is unchanged
    uint32_t bits = 0;
    std::memcpy(&bits, &positive_zero, sizeof bits);
    return bits;
}

// The first entry at the point of each entry; empty when no two entries coincide.
template <typename PointOf>
std::vector<uint32_t> first_entries(std::size_t n, PointOf point_of) {
    std::vector<uint32_t> first(n);
    bool found = false;
    std::unordered_map<CellKey, uint32_t, CellKeyHash> first_at;
    first_at.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Point3f& p = point_of(k);
        first[k] = static_cast<uint32_t>(k);
        if (!is_finite(p)) continue;
        // Coincident entries often follow each other (a list in the tree's storage order).
        if (k > 0) {
            const Point3f& previous = point_of(k - 1);
            if (p.x == previous.x && p.y == previous.y && p.z == previous.z) {
                first[k] = first[k - 1];
                found = true;
                continue;
            }
        }
        const CellKey key{coordinate_bits(p.x), coordinate_bits(p.y), coordinate_bits(p.z)};
        first[k] = first_at.try_emplace(key, static_cast<uint32_t>(k)).first->second;
        found = found || first[k] != k;
    }
    if (!found) first.clear();
    return first;
}

}  // namespace

CoincidentGroups::CoincidentGroups(const PointCloudKdTree& tree, const std::vector<Point3f>& points,
                                   const std::vector<uint32_t>& ids) {
    if (!tree.coincident().groups()) return;
    first_ =
        first_entries(ids.size(), [&](std::size_t k) -> const Point3f& { return points[ids[k]]; });
}

CoincidentGroups::CoincidentGroups(const PointCloudKdTree& tree,
                                   const std::vector<Point3f>& points) {
    if (!tree.coincident().groups()) return;
    first_ =
        first_entries(points.size(), [&](std::size_t k) -> const Point3f& { return points[k]; });
}

CoincidentGroups CoincidentGroups::in_order(const std::vector<uint32_t>& order) const {
    if (!groups()) return {};
    const std::size_t n = order.size();
    std::vector<uint32_t> position_of(n);  // the new position of each entry
    for (std::size_t k = 0; k < n; ++k) position_of[order[k]] = static_cast<uint32_t>(k);
    std::vector<uint32_t> new_first(n, UINT32_MAX);  // of each group, by its old first
    for (std::size_t m = 0; m < n; ++m) {
        uint32_t& head = new_first[first_[m]];
        head = std::min(head, position_of[m]);
    }
    std::vector<uint32_t> first(n);
    for (std::size_t m = 0; m < n; ++m) first[position_of[m]] = new_first[first_[m]];
    return CoincidentGroups(std::move(first));
}

}  // namespace vanto
