/*
 * Merges neighbouring labelled regions of a point cloud whose fitted planes agree, in four
 * reported stages. It indexes the labels into dense regions and fits one plane per region, counts
 * point contacts between regions, unites coplanar pairs with enough contacts in disjoint sets, and
 * renumbers the resulting groups. The result starts as a copy of the input labels, so a cancel
 * seen after any stage returns them unchanged, together with the counts gathered so far. Region
 * indices from index_regions address the geometry table, the contact keys and the disjoint sets
 * alike.
 */
#include "brennic/region_merge.hpp"

#include <stdexcept>

#include "brennic/contacts.hpp"
#include "brennic/region_index.hpp"
#include "common/disjoint_sets.hpp"
#include "common/elapsed.hpp"
#include "common/geometry.hpp"
#include "common/out_of_memory.hpp"

namespace vanto::brennic {
namespace {

// Feeds only the num_planar_regions count; it applies the same validity, size and planarity limits
// that regions_coplanar applies to each side.
bool planar_enough(const RegionGeometry& g, const MergeParams& params) {
    return g.valid && g.count >= params.min_region_size &&
           g.planarity >= params.planarity_threshold;
}

// Writes into `out` (one entry per point) the label of each point's group in `sets`: 0, 1, ...
// by first appearance in point order, -1 for no region. Returns the number of labels.
int32_t write_compact_labels(const std::vector<int32_t>& region_of_point, DisjointSets& sets,
                             std::size_t num_regions, std::vector<int32_t>& out) {
    // Roots are found once per region, so the point loop below needs only array lookups.
    std::vector<int32_t> root(num_regions);
    for (std::size_t r = 0; r < num_regions; ++r) root[r] = sets.find_root(static_cast<int32_t>(r));
    std::vector<int32_t> label_of_root(num_regions, -1);
    int32_t next = 0;
    for (std::size_t i = 0; i < region_of_point.size(); ++i) {
        const int32_t r = region_of_point[i];
        if (r < 0) {
            out[i] = -1;
            continue;
        }
        // The first point of a group names it: with regions 0 and 2 united, points in regions 2,
        // 1, 0 get labels 0, 1, 0.
        int32_t& label = label_of_root[root[r]];
        if (label < 0) label = next++;
        out[i] = label;
    }
    return next;
}

}  // namespace

bool regions_coplanar(const RegionGeometry& a, const RegionGeometry& b, const MergeParams& params) {
    if (!a.valid || !b.valid) return false;
    if (a.count < params.min_region_size || b.count < params.min_region_size) return false;
    if (params.planarity_threshold > a.planarity || params.planarity_threshold > b.planarity) {
        return false;
    }
    return planes_agree(a.centroid, a.normal, b.centroid, b.normal, params.normal_angle_deg,
                        params.plane_distance_threshold);
}

MergeResult merge_planar_regions_impl(const PointCloud& cloud, const std::vector<int32_t>& labels,
                                      const MergeParams& params, BrennicProgressState* progress) {
    const auto start = SteadyClock::now();
    const std::size_t num_points = cloud.points.size();
    if (labels.size() != num_points) {
        throw std::runtime_error("labels length does not match point count");
    }
    MergeResult result;
    // Every early return below hands back these input labels unchanged.
    result.labels = labels;
    result.num_points = static_cast<int32_t>(num_points);
    const auto advance = [progress](const char* text, int64_t k) {
        if (progress != nullptr) progress->advance_stage(text, k);
    };
    const auto cancel_seen = [&result, progress] {
        result.cancelled = progress != nullptr && progress->cancelled();
        return result.cancelled;
    };

    // Four stages, advanced as 0 to 3 and then 4 once the labels are written.
    if (progress != nullptr) progress->reset(4);
    advance("Computing region geometry...", 0);
    const RegionIndex regions = index_regions(labels);
    const std::size_t num_regions = regions.labels.size();
    result.num_input_regions = static_cast<int32_t>(num_regions);
    const std::vector<RegionGeometry> geometry = compute_region_geometry(cloud, regions);
    for (const RegionGeometry& g : geometry) result.num_planar_regions += planar_enough(g, params);
    if (cancel_seen()) return result;

    advance("Building adjacency graph...", 1);
    ContactMap contacts;
    const float radius_sq = params.neighbor_radius * params.neighbor_radius;
    const bool counted = allocating(kContactMap, num_regions, [&] {
        return count_contacts(cloud, regions.of_point, radius_sq, progress, contacts);
    });
    // A false result from the contact count ends the merge as cancelled.
    if (!counted) {
        result.cancelled = true;
        return result;
    }
    result.num_adjacency_pairs = static_cast<int32_t>(contacts.size());
    if (cancel_seen()) return result;

    advance("Merging compatible planar regions...", 2);
    DisjointSets sets(num_regions);
    for (const auto& [key, count] : contacts) {
        if (count < params.min_contact_points) continue;
        const int32_t a = smaller_region(key), b = larger_region(key);
        if (!regions_coplanar(geometry[a], geometry[b], params)) continue;
        // Counted for every qualifying pair, even one whose regions are already in the same set.
        ++result.num_merge_candidates;
        sets.unite_by_rank(a, b);
    }
    if (cancel_seen()) return result;

    advance("Writing merged labels...", 3);
    result.num_output_regions =
        write_compact_labels(regions.of_point, sets, num_regions, result.labels);
    // Only a finished merge records its time; early returns leave it at 0.
    result.elapsed_seconds = seconds_since(start);
    advance("Done", 4);
    return result;
}

}  // namespace vanto::brennic
