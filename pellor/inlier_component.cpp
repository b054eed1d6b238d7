#include "pellor/inlier_component.hpp"

namespace vanto::pellor {

std::vector<uint32_t> largest_inlier_component(const PointCloudKdTree& tree,
                                               const std::vector<uint32_t>& candidates,
                                               float radius_sq, InlierSearchState& state,
                                               const std::vector<uint32_t>& positions) {
    std::vector<uint32_t> best;
    if (candidates.empty()) return best;
    constexpr uint32_t kNotStored = PointCloudKdTree::kNotStored;
    TreePointSet& unreached = state.unreached;
    for (const uint32_t id : candidates) {
        if (positions[id] != kNotStored) unreached.insert(positions[id]);
    }

    // The component being grown is its own breadth-first queue of storage positions: every point
    // enters it once, taken out of the unreached candidates as it is queued, and leaves it in the
    // order of the vector. The searches look at unreached candidates only, so the searches from
    // inside a grown part of the component skip it.
    std::vector<uint32_t> current;
    const auto enqueue = [&](uint32_t k, float) {
        unreached.erase(k);
        current.push_back(k);
    };
    const bool coincident = tree.has_coincident_points();
    for (const uint32_t seed : candidates) {
        const uint32_t start = positions[seed];
        if (start == kNotStored) {  // a point without neighbours, not even itself
            if (best.empty()) best.push_back(seed);
            continue;
        }
        if (!unreached.contains(start)) continue;
        current.clear();
        enqueue(start, 0.f);
        for (std::size_t head = 0; head < current.size(); ++head) {
            const uint32_t k = current[head];
            // A second search from one position finds the same points, which the first search
            // has queued already if they are candidates: it cannot add to the component.
            if (coincident) {
                uint8_t& searched = state.searched[tree.first_coincident(k)];
                if (searched != 0) continue;
                searched = 1;
            }
            tree.visit_radius(tree.stored_point(k), radius_sq, unreached, enqueue);
        }
        if (current.size() > best.size()) {
            best.resize(current.size());
            for (std::size_t i = 0; i < current.size(); ++i) best[i] = tree.stored_id(current[i]);
        }
    }
    if (coincident) {
        for (const uint32_t id : candidates) {
            if (positions[id] != kNotStored)
                state.searched[tree.first_coincident(positions[id])] = 0;
        }
    }
    return best;
}

}  // namespace vanto::pellor
