#include "brennic/region_index.hpp"

#include <algorithm>
#include <unordered_map>

namespace vanto::brennic {

RegionIndex index_regions(const std::vector<int32_t>& labels) {
    // Neighbouring points usually share a label, so both passes skip the lookup for a repeat.
    std::unordered_map<int32_t, int32_t> index_of_label;
    RegionIndex regions;
    int32_t last = -1;
    for (int32_t label : labels) {
        if (label < 0 || label == last) continue;
        last = label;
        if (index_of_label.emplace(label, 0).second) regions.labels.push_back(label);
    }
    std::sort(regions.labels.begin(), regions.labels.end());
    for (std::size_t r = 0; r < regions.labels.size(); ++r) {
        index_of_label[regions.labels[r]] = static_cast<int32_t>(r);
    }

    regions.of_point.resize(labels.size());
    last = -1;
    int32_t last_index = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int32_t label = labels[i];
        if (label >= 0 && label != last) {
            last = label;
            last_index = index_of_label.find(label)->second;
        }
        regions.of_point[i] = label < 0 ? -1 : last_index;
    }
    return regions;
}

}  // namespace vanto::brennic
