#pragma once

#include <cstdint>
#include <vector>

#include "common/kd_tree.hpp"

namespace vanto {

/// Which subtrees of a tree hold points of a set that the caller keeps, so that a search can skip
/// the others: searches from within a set that is being used up (a breadth-first walk that takes
/// points out as it reaches them) stay cheap. It counts per leaf the points added and per inner
/// node its children that hold any; adding or removing a point walks up from its leaf only as
/// far as nodes turn empty or filled, O(1) amortised. Each point is added at most once before it
/// is removed, and removed only when added.
class TreeOccupancy {
  public:
    /// No point of `tree` counted; `tree` must outlive the occupancy.
    explicit TreeOccupancy(const PointCloudKdTree& tree);

    /// Counts the point at storage position `k`.
    void add(uint32_t k);
    /// Stops counting the point at storage position `k`.
    void remove(uint32_t k);
    /// Whether the subtree of node `node` of the tree holds no counted point.
    bool empty_under(uint32_t node) const { return filled_[node] == 0; }

  private:
    const PointCloudKdTree& tree_;
    std::vector<uint8_t> filled_;  // of each node: its counted points (leaf) or filled children
};

template <typename Visit>
void PointCloudKdTree::visit_radius(const Point3f& q, float radius_sq,
                                    const TreeOccupancy& occupied, Visit&& visit, float eps) const {
    RadiusResults<Visit> results{radius_sq, &visit};
    search(q, eps, results, [&](uint32_t node) { return !occupied.empty_under(node); });
}

}  // namespace vanto
