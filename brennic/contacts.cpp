#include "brennic/contacts.hpp"

#include <utility>

namespace vanto::brennic {

bool count_contacts(const PointCloud& cloud, const PointCloudKdTree& tree,
                    const std::vector<int32_t>& region_of_point, float radius_sq,
                    const ProgressCore* progress, ContactMap& contacts) {
    constexpr std::size_t kPollInterval = 10000;
    // The points are searched in the tree's spatial order, each one's neighbours read from a
    // copy of the region indices in that order: contact counts do not depend on the order, and
    // the polls still come every 10,000 points of all N (the points left out of the tree, which
    // have no neighbours, are counted last).
    const std::vector<uint32_t>& ids = tree.storage_ids();
    std::vector<int32_t> region(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) region[k] = region_of_point[ids[k]];

    // Contacts of the current point per other region: few entries, so a linear scan beats a
    // hash-map update per neighbour.
    std::vector<std::pair<int32_t, int64_t>> local;
    int32_t a = -1;
    const auto count_neighbour = [&](uint32_t k, float) {
        const int32_t b = region[k];
        if (b < 0 || b == a) return;  // the point itself is skipped with its own region
        auto it = local.begin();
        while (it != local.end() && it->first != b) ++it;
        if (it == local.end()) {
            local.emplace_back(b, 1);
        } else {
            ++it->second;
        }
    };
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        if (progress != nullptr && i % kPollInterval == 0 && progress->cancelled()) return false;
        if (i >= ids.size()) continue;
        a = region[i];
        if (a < 0) continue;
        local.clear();
        tree.visit_radius(tree.stored_point(i), radius_sq, count_neighbour);
        for (const auto& [b, n] : local) contacts[contact_key(a, b)] += n;
    }
    return true;
}

}  // namespace vanto::brennic
