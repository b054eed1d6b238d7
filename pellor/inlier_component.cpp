#include "pellor/inlier_component.hpp"

#include <utility>

namespace vanto::pellor {
namespace {

enum Mark : uint8_t { kOther = 0, kCandidate = 1, kVisited = 2 };

}  // namespace

std::vector<uint32_t> largest_inlier_component(const std::vector<Point3f>& points,
                                               const PointCloudKdTree& tree,
                                               const std::vector<uint32_t>& candidates,
                                               float radius_sq, std::vector<uint8_t>& marks) {
    std::vector<uint32_t> best;
    if (candidates.empty()) return best;
    for (const uint32_t id : candidates) marks[id] = kCandidate;

    // The component being grown is its own breadth-first queue: every point enters it once,
    // marked visited as it is queued, and leaves it in the order of the vector.
    std::vector<uint32_t> current;
    const auto enqueue = [&](uint32_t k, float) {
        const uint32_t id = tree.stored_id(k);
        if (marks[id] != kCandidate) return;
        marks[id] = kVisited;
        current.push_back(id);
    };
    for (const uint32_t seed : candidates) {
        if (marks[seed] == kVisited) continue;
        current.clear();
        marks[seed] = kVisited;
        current.push_back(seed);
        for (std::size_t head = 0; head < current.size(); ++head) {
            tree.visit_radius(points[current[head]], radius_sq, enqueue);
        }
        if (current.size() > best.size()) std::swap(best, current);
    }
    for (const uint32_t id : candidates) marks[id] = kOther;
    return best;
}

}  // namespace vanto::pellor
