#include "tamsel/leftovers.hpp"

#include <algorithm>

#include "common/flat_id_map.hpp"
#include "tamsel/components.hpp"
#include "tamsel/leftover_passes.hpp"

namespace vanto::tamsel {
namespace {

// A chunk result's labels: dense slots for the lookups of the passes, and every assignment also
// written into the result's own map.
struct ChunkLabels : SlotLabels {
    FlatIdMap& point_to_region;

    void assign(uint32_t id, uint32_t region) {
        SlotLabels::assign(id, region);
        point_to_region.assign(id, region);
    }
};

// The cloud's label array as the point-to-region map.
struct ArrayLabels {
    std::vector<int32_t>& labels;

    uint32_t region_of(uint32_t id) const {
        return labels[id] < 0 ? kNoRegion : static_cast<uint32_t>(labels[id]);
    }
    void assign(uint32_t id, uint32_t region) { labels[id] = static_cast<int32_t>(region); }
};

// Gives the points of each connected group of `ids` one label, `first` for the first group and
// one more for each next group.
void label_components(const PointCloud& cloud, const std::vector<uint32_t>& ids, float length_unit,
                      int64_t first, std::vector<int32_t>& labels) {
    int64_t next = first;
    for (const std::vector<uint32_t>& component :
         split_connected_components(cloud, ids, length_unit)) {
        for (uint32_t p : component) labels[p] = static_cast<int32_t>(next);
        ++next;
    }
}

}  // namespace

void reassign_leftover_points(const PointCloud& cloud, const PointCloudKdTree& tree,
                              ChunkGrowResult& chunk, const GrowParams& params) {
    if (chunk.unassigned.empty() || chunk.regions.empty()) return;
    FlatIdMap slot_of(chunk.point_to_region.size() + chunk.unassigned.size());
    std::vector<uint32_t> region_of_slot;
    region_of_slot.reserve(chunk.point_to_region.size() + chunk.unassigned.size());
    const auto add_slot = [&](uint32_t id, uint32_t region) {
        const auto slot = static_cast<uint32_t>(region_of_slot.size());
        if (slot_of.try_emplace(id, slot) == slot) region_of_slot.push_back(region);
    };
    for (uint32_t r = 0; r < chunk.regions.size(); ++r) {
        for (uint32_t id : chunk.regions[r].members) add_slot(id, r);
    }
    for (uint32_t id : chunk.unassigned) add_slot(id, kNoRegion);

    ChunkLabels labels{{slot_of, region_of_slot}, chunk.point_to_region};
    LeftoverPasses<ChunkLabels>(cloud, tree, chunk.regions, labels, params)
        .run_reassignment(chunk.unassigned);
}

void reassign_leftover_points(const PointCloud& cloud, const PointCloudKdTree& tree,
                              std::vector<Region>& regions, std::vector<int32_t>& labels,
                              const GrowParams& params, unsigned threads) {
    std::vector<uint32_t> leftovers;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] < 0) leftovers.push_back(static_cast<uint32_t>(i));
    }
    if (leftovers.empty()) return;
    if (regions.empty()) {
        label_components(cloud, leftovers, length_unit(params), 0, labels);
        return;
    }

    ArrayLabels array_labels{labels};
    LeftoverPasses<ArrayLabels>(cloud, tree, regions, array_labels, params, threads)
        .run_reassignment(leftovers);
    if (leftovers.empty()) return;

    // New labels start right after the largest label in the array, at 0 when every label is
    // negative.
    int64_t next = 0;
    for (int32_t label : labels) next = std::max(next, int64_t{label} + 1);
    label_components(cloud, leftovers, length_unit(params), next, labels);
}

}  // namespace vanto::tamsel
