#pragma once

#include <cstdint>
#include <vector>

#include "brennic/progress_state.hpp"
#include "brennic/region_geometry.hpp"
#include "brennic/settings.hpp"
#include "common/point_cloud.hpp"

namespace vanto::brennic {

/// What a merge returns: the new label of every point and the counts of the statistics.
struct MergeResult {
    std::vector<int32_t> labels;
    int32_t num_points = 0;
    int32_t num_input_regions = 0;
    int32_t num_planar_regions = 0;
    int32_t num_adjacency_pairs = 0;
    int32_t num_merge_candidates = 0;
    int32_t num_output_regions = 0;
    double elapsed_seconds = 0.0;
    bool cancelled = false;
};

/// True when regions `a` and `b` may merge: both valid with at least `min_region_size` points,
/// neither below `planarity_threshold` (a NaN threshold passes), normals at most
/// `normal_angle_deg` degrees apart whatever their signs (a NaN limit passes), and each
/// centroid at most `plane_distance_threshold` from the other region's plane (a NaN distance
/// fails).
bool regions_coplanar(const RegionGeometry& a, const RegionGeometry& b, const MergeParams& params);

/// Merges touching regions of `labels` (one per point, negative for none) whose planes agree and
/// numbers the merged groups 0, 1, ... by first appearance in point order; negative labels become
/// -1. Points touch when closer than `neighbor_radius`. Reports each of its stages to `progress`
/// (none allowed) and stops at the first cancel it sees, returning the input labels and the
/// counts reached so far. Throws when `labels` does not have one entry per point.
MergeResult merge_planar_regions_impl(const PointCloud& cloud, const std::vector<int32_t>& labels,
                                      const MergeParams& params, BrennicProgressState* progress);

}  // namespace vanto::brennic
