#pragma once

#include <cstdint>
#include <vector>

namespace vanto::brennic {

/// The regions of a label field, addressed by dense indices: the distinct labels of 0 or more in
/// ascending order (a region's index is its position here, so index order is label order) and
/// the region index of every point, -1 for a point with a negative label.
struct RegionIndex {
    std::vector<int32_t> labels;
    std::vector<int32_t> of_point;
};

/// Indexes the regions of `labels`; no labels of 0 or more give no regions.
RegionIndex index_regions(const std::vector<int32_t>& labels);

}  // namespace vanto::brennic
