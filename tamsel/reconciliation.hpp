#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/chunk_planner.hpp"
#include "tamsel/progress_state.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// The regions of a whole cloud after the chunks' regions have been reconciled.
struct ReconciledRegions {
    std::vector<Region> regions;  // one per merged region; its size is the post-merge count
    uint32_t num_pre_merge = 0;   // regions grown by all chunks together
};

/// Stage 4 of a segmentation: the merged regions, rebuilt and refit from `labels`, which it fills
/// (N entries, all -1 on entry) with each point's merged-region number from its home chunk, -1
/// where that chunk assigned nothing. `results[c]` labels the points of `chunks[c]`; cores
/// and points are ascending. When merging is enabled, regions of different chunks that share a
/// point merge if their normals are within `angle_deg` degrees of parallel (either sign) and each
/// centroid is within `distance_factor` x `length_unit` (a length) of the other's plane. Numbers
/// follow the lowest pre-merge id of each merged region; a region no label refers to stays empty
/// with centroid (0,0,0) and normal (0,0,1). Writes the stage-4 line; adds 1 to `progress->done`
/// after the labelling and 1 at the end (`progress` may be null).
ReconciledRegions reconcile_chunks(const PointCloud& cloud, const std::vector<Chunk>& chunks,
                                   const std::vector<ChunkLabelling>& results,
                                   const MergeSettings& reconciliation, float length_unit,
                                   ProgressState* progress, std::vector<int32_t>& labels);

}  // namespace vanto::tamsel
