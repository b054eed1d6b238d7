#include "brennic/contacts.hpp"

#include <utility>

namespace vanto::brennic {

bool count_contacts(const PointCloud& cloud, const PointCloudKdTree& tree,
                    const std::vector<int32_t>& region_of_point, float radius_sq,
                    const ProgressCore* progress, ContactMap& contacts) {
    constexpr std::size_t kPollInterval = 10000;
    const std::vector<uint32_t>& ids = tree.storage_ids();
    std::vector<int32_t> region(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) region[k] = region_of_point[ids[k]];
    std::vector<Neighbor> neighbours;
    std::vector<std::pair<int32_t, int64_t>> local;
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        if (progress != nullptr && i % kPollInterval == 0 && progress->cancelled()) return false;
        if (i >= ids.size()) continue;
        const int32_t a = region[i];
        if (a < 0) continue;
        tree.radius_search_stored(cloud.points[ids[i]], radius_sq, neighbours);
        local.clear();
        for (const Neighbor& nb : neighbours) {
            const int32_t b = region[nb.first];
            if (b < 0 || b == a) continue;
            auto it = local.begin();
            while (it != local.end() && it->first != b) ++it;
            if (it == local.end()) {
                local.emplace_back(b, 1);
            } else {
                ++it->second;
            }
        }
        for (const auto& [b, n] : local) contacts[contact_key(a, b)] += n;
    }
    return true;
}

}  // namespace vanto::brennic
