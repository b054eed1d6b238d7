#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"
#include "tamsel/region.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// The local form, which a chunk worker runs on its own leftovers, in place: the points of every
/// connected group of `chunk.unassigned`, then the single points still left, join a neighbouring
/// region whose plane lies within plane_distance_limit(params) of them (regions touched by the
/// group pass are refit). Joined points move into the region's members and `point_to_region` and
/// leave `unassigned`; the others stay there. Without leftovers or regions nothing changes.
void reassign_leftover_points(const PointCloud& cloud, const PointCloudKdTree& tree,
                              ChunkGrowResult& chunk, const GrowParams& params);

/// The global form, which gives every leftover of the whole cloud a label: `labels` (one per cloud
/// point, -1 or the index of its region in `regions`) is the point-to-region map and every negative
/// label a leftover. The leftovers join regions as in the local form (writing labels and members);
/// then each connected group still left gets a new label of its own, counting up from one past the
/// largest label in `labels` (from 0 when every label is negative). Without regions the groups
/// are numbered from 0. The searches run ahead on up to `threads` threads; the labels are the
/// same on any number.
void reassign_leftover_points(const PointCloud& cloud, const PointCloudKdTree& tree,
                              std::vector<Region>& regions, std::vector<int32_t>& labels,
                              const GrowParams& params, unsigned threads = 1);

}  // namespace vanto::tamsel
