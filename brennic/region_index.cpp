#include "brennic/region_index.hpp"

#include <algorithm>

#include "common/flat_id_map.hpp"

namespace vanto::brennic {

RegionIndex index_regions(const std::vector<int32_t>& labels) {
    // Neighbouring points usually share a label, so both passes skip the lookup for a repeat.
    // Labels of 0 or more are below 2^31, so they are valid ids of the flat maps.
    RegionIndex regions;
    {
        FlatIdMap seen;
        int32_t last = -1;
        for (int32_t label : labels) {
            if (label < 0 || label == last) continue;
            last = label;
            const auto next = static_cast<uint32_t>(regions.labels.size());
            if (seen.try_emplace(static_cast<uint32_t>(label), next) == next) {
                regions.labels.push_back(label);
            }
        }
    }
    std::sort(regions.labels.begin(), regions.labels.end());
    FlatIdMap index_of_label(regions.labels.size());
    for (std::size_t r = 0; r < regions.labels.size(); ++r) {
        index_of_label.try_emplace(static_cast<uint32_t>(regions.labels[r]),
                                   static_cast<uint32_t>(r));
    }

    regions.of_point.resize(labels.size());
    int32_t last = -1;
    int32_t last_index = -1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int32_t label = labels[i];
        if (label >= 0 && label != last) {
            last = label;
            last_index = static_cast<int32_t>(index_of_label.find(static_cast<uint32_t>(label)));
        }
        regions.of_point[i] = label < 0 ? -1 : last_index;
    }
    return regions;
}

}  // namespace vanto::brennic
