#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::pellor {

/// What the component search keeps from one call to the next, clear before and after each: a
/// mark per stored point and where in the tree candidates are still unreached.
struct InlierSearchState {
    explicit InlierSearchState(const PointCloudKdTree& tree)
        : marks(tree.size(), 0), unreached(tree) {}

    std::vector<uint8_t> marks;
    TreeOccupancy unreached;
};

/// The largest connected part of `candidates` (distinct point ids, ascending), two candidates
/// being linked when their squared distance is below `radius_sq` and paths stepping on
/// candidates only. Of several largest parts the one reached first, which holds the lowest
/// candidate, wins. Its ids come in breadth-first order from that lowest one;
/// no candidates give an empty list. `positions` is the storage position of each point id
/// (tree.storage_positions); `state` is clear and is left so. Each position held by several
/// coincident points is searched from once.
std::vector<uint32_t> largest_inlier_component(const PointCloudKdTree& tree,
                                               const std::vector<uint32_t>& candidates,
                                               float radius_sq, InlierSearchState& state,
                                               const std::vector<uint32_t>& positions);

}  // namespace vanto::pellor
