#include "common/tree_occupancy.hpp"

namespace vanto {

TreeOccupancy::TreeOccupancy(const PointCloudKdTree& tree)
    : tree_(tree), filled_(tree.nodes().size(), 0) {}

void TreeOccupancy::add(uint32_t k) {
    // A node that was empty holds a point now, which its parent counts once.
    for (uint32_t node = tree_.leaf_of(k); node != PointCloudKdTree::kNoParent;
         node = tree_.nodes()[node].parent) {
        if (filled_[node]++ != 0) return;
    }
}

void TreeOccupancy::remove(uint32_t k) {
    for (uint32_t node = tree_.leaf_of(k); node != PointCloudKdTree::kNoParent;
         node = tree_.nodes()[node].parent) {
        if (--filled_[node] != 0) return;
    }
}

}  // namespace vanto
