#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// The counts a segmentation reports beside its labels.
struct SegmentationCounts {
    uint32_t num_chunks = 0;
    uint32_t num_regions_pre_merge = 0;
    uint32_t num_regions_post_merge = 0;
    uint64_t num_unassigned = 0;
};

/// The work of `segment_planar_regions` between releasing and retaking the interpreter lock:
/// plans the chunks, grows each on a thread of its own, reconciles the regions the chunks share
/// and reassigns the leftover points, writing stage lines 1 (compute mode) to 5. `labels` holds
/// one -1 per point on entry and the final labels on return. The first worker failure is
/// rethrown here once every worker has been joined.
SegmentationCounts run_segmentation(const PointCloud& cloud, const PointCloudKdTree& tree,
                                    const SegmentationSettings& settings, bool compute_normals,
                                    ProgressState* progress, std::vector<int32_t>& labels);

}  // namespace vanto::tamsel
