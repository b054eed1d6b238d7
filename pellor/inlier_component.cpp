#include "pellor/inlier_component.hpp"

#include <utility>

namespace vanto::pellor {
namespace {

// Bits of a point's mark: a candidate of this call, queued already, and (on the first stored
// point of a position) searched from already.
enum Mark : uint8_t { kCandidate = 1, kVisited = 2, kSearched = 4 };

}  // namespace

std::vector<uint32_t> largest_inlier_component(const std::vector<Point3f>& points,
                                               const PointCloudKdTree& tree,
                                               const std::vector<uint32_t>& candidates,
                                               float radius_sq, std::vector<uint8_t>& marks,
                                               const std::vector<uint32_t>& positions) {
    std::vector<uint32_t> best;
    if (candidates.empty()) return best;
    for (const uint32_t id : candidates) marks[id] = kCandidate;

    // The point that stands for the position of `id` (the first stored point there), or `id`
    // itself when no stored points coincide or `id` is not stored.
    const auto position_of = [&](uint32_t id) {
        const uint32_t k = positions.empty() ? PointCloudKdTree::kNotStored : positions[id];
        return k == PointCloudKdTree::kNotStored ? id : tree.stored_id(tree.first_coincident(k));
    };
    // The component being grown is its own breadth-first queue: every point enters it once,
    // marked visited as it is queued, and leaves it in the order of the vector.
    std::vector<uint32_t> current;
    const auto enqueue = [&](uint32_t k, float) {
        const uint32_t id = tree.stored_id(k);
        if ((marks[id] & (kCandidate | kVisited)) != kCandidate) return;
        marks[id] |= kVisited;
        current.push_back(id);
    };
    for (const uint32_t seed : candidates) {
        if ((marks[seed] & kVisited) != 0) continue;
        current.clear();
        marks[seed] |= kVisited;
        current.push_back(seed);
        for (std::size_t head = 0; head < current.size(); ++head) {
            // A second search from one position finds the same points, which the first search
            // has queued already if they are candidates: it cannot add to the component.
            if (!positions.empty()) {
                uint8_t& searched = marks[position_of(current[head])];
                if ((searched & kSearched) != 0) continue;
                searched |= kSearched;
            }
            tree.visit_radius(points[current[head]], radius_sq, enqueue);
        }
        if (current.size() > best.size()) std::swap(best, current);
    }
    for (const uint32_t id : candidates) {
        marks[id] = 0;
        marks[position_of(id)] = 0;
    }
    return best;
}

}  // namespace vanto::pellor
