#include "pellor/inlier_component.hpp"

namespace vanto::pellor {
namespace {

// Bits of a stored point's mark: a candidate of this call, queued already, and (on the first
// stored point of a position) searched from already.
enum Mark : uint8_t { kCandidate = 1, kVisited = 2, kSearched = 4 };

}  // namespace

std::vector<uint32_t> largest_inlier_component(const PointCloudKdTree& tree,
                                               const std::vector<uint32_t>& candidates,
                                               float radius_sq, InlierSearchState& state,
                                               const std::vector<uint32_t>& positions) {
    std::vector<uint32_t> best;
    if (candidates.empty()) return best;
    constexpr uint32_t kNotStored = PointCloudKdTree::kNotStored;
    std::vector<uint8_t>& marks = state.marks;
    TreeOccupancy& unreached = state.unreached;
    for (const uint32_t id : candidates) {
        if (positions[id] == kNotStored) continue;
        marks[positions[id]] = kCandidate;
        unreached.add(positions[id]);
    }

    // The component being grown is its own breadth-first queue of storage positions: every point
    // enters it once, marked visited as it is queued, and leaves it in the order of the vector.
    // The searches skip the subtrees without unreached candidates, so the searches from inside a
    // grown part of the component stay short.
    std::vector<uint32_t> current;
    const auto enqueue = [&](uint32_t k, float) {
        if ((marks[k] & (kCandidate | kVisited)) != kCandidate) return;
        marks[k] |= kVisited;
        unreached.remove(k);
        current.push_back(k);
    };
    const bool coincident = tree.coincident().groups();
    for (const uint32_t seed : candidates) {
        const uint32_t start = positions[seed];
        if (start == kNotStored) {  // a point without neighbours, not even itself
            if (best.empty()) best.push_back(seed);
            continue;
        }
        if ((marks[start] & kVisited) != 0) continue;
        current.clear();
        enqueue(start, 0.f);
        for (std::size_t head = 0; head < current.size(); ++head) {
            const uint32_t k = current[head];
            // A second search from one position finds the same points, which the first search
            // has queued already if they are candidates: it cannot add to the component.
            if (coincident) {
                uint8_t& searched = marks[tree.coincident().first(k)];
                if ((searched & kSearched) != 0) continue;
                searched |= kSearched;
            }
            tree.visit_radius(tree.stored_point(k), radius_sq, unreached, enqueue);
        }
        if (current.size() > best.size()) {
            best.resize(current.size());
            for (std::size_t i = 0; i < current.size(); ++i) best[i] = tree.stored_id(current[i]);
        }
    }
    for (const uint32_t id : candidates) {
        const uint32_t k = positions[id];
        if (k == kNotStored) continue;
        marks[k] = 0;
        marks[tree.coincident().first(k)] = 0;
    }
    return best;
}

}  // namespace vanto::pellor
