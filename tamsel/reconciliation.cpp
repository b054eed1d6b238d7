#include "tamsel/reconciliation.hpp"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "common/disjoint_sets.hpp"
#include "common/geometry.hpp"
#include "common/thread_team.hpp"
#include "tamsel/stage_lines.hpp"

namespace vanto::tamsel {
namespace {

/// The plane of a pre-merge region, its normal made unit length (a zero or NaN normal is kept as
/// it is); its members are never needed again, so they are not copied.
struct Plane {
    Point3f centroid;
    Point3f normal;
};

uint64_t pack(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }

/// Calls visit(point, region) for each point of chunk `c`'s points, ascending, with the region
/// its result gives the point (kNoRegion for none), and whether the point is in the core.
template <typename Visit>
void walk_chunk(const Chunk& chunk, const ChunkLabelling& result, Visit&& visit) {
    auto home = chunk.core.begin();
    const auto home_end = chunk.core.end();
    for (std::size_t k = 0; k < chunk.points.size(); ++k) {
        const uint32_t point = chunk.points[k];
        while (home != home_end && *home < point) ++home;
        visit(point, result.region_of_point[k], home != home_end && *home == point);
    }
}

/// The pairs (a << 32 | b, a < b) of pre-merge regions that share a point. A point's label is its
/// home region; the other regions holding it are found among the points of each chunk outside
/// its core (the only points a chunk shares), and grouped by point.
std::unordered_set<uint64_t> shared_pairs(const std::vector<Chunk>& chunks,
                                          const std::vector<ChunkLabelling>& results,
                                          const std::vector<uint32_t>& first_id,
                                          const std::vector<int32_t>& labels) {
    std::vector<std::vector<uint64_t>> overlap_of_chunk(results.size());
    for_each_block(results.size(), 1, machine_cores(), [&](unsigned, std::size_t c, std::size_t) {
        walk_chunk(chunks[c], results[c], [&](uint32_t point, uint32_t region, bool in_core) {
            if (!in_core && region != kNoRegion) {
                overlap_of_chunk[c].push_back(pack(point, first_id[c] + region));
            }
        });
    });
    std::vector<uint64_t> overlap;  // point << 32 | pre-merge id
    for (std::vector<uint64_t>& part : overlap_of_chunk) {
        overlap.insert(overlap.end(), part.begin(), part.end());
        part = {};
    }
    std::sort(overlap.begin(), overlap.end());

    std::unordered_set<uint64_t> pairs;
    std::vector<uint32_t> ids;
    for (std::size_t begin = 0, end; begin < overlap.size(); begin = end) {
        const uint32_t point = static_cast<uint32_t>(overlap[begin] >> 32);
        ids.clear();
        if (labels[point] >= 0) ids.push_back(static_cast<uint32_t>(labels[point]));
        for (end = begin; end < overlap.size() && (overlap[end] >> 32) == point; ++end) {
            ids.push_back(static_cast<uint32_t>(overlap[end]));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            for (std::size_t j = i + 1; j < ids.size(); ++j) pairs.insert(pack(ids[i], ids[j]));
        }
    }
    return pairs;
}

/// The pre-merge regions' planes, numbered chunk after chunk from `first_id` of each chunk.
struct PreMerge {
    std::vector<Plane> planes;
    std::vector<uint32_t> first_id;
};

/// Numbers the chunks' regions and labels every core point with the pre-merge id of the region
/// its home chunk gave it (-1 when none).
PreMerge gather(const std::vector<Chunk>& chunks, const std::vector<ChunkLabelling>& results,
                std::vector<int32_t>& labels) {
    PreMerge pre;
    pre.first_id.resize(results.size());
    for (std::size_t c = 0; c < results.size(); ++c) {
        pre.first_id[c] = static_cast<uint32_t>(pre.planes.size());
        for (const RegionPlane& region : results[c].planes) {
            Plane plane{region.centroid, region.normal};
            unit_vector(region.normal, plane.normal);
            pre.planes.push_back(plane);
        }
    }
    // The cores are disjoint, so the chunks label their own points side by side.
    for_each_block(results.size(), 1, machine_cores(), [&](unsigned, std::size_t c, std::size_t) {
        walk_chunk(chunks[c], results[c], [&](uint32_t point, uint32_t region, bool in_core) {
            if (!in_core) return;
            labels[point] =
                region == kNoRegion ? -1 : static_cast<int32_t>(pre.first_id[c] + region);
        });
    });
    return pre;
}

/// The merged-region number of every pre-merge id: sets numbered in order of their lowest id.
std::vector<int32_t> number_sets(DisjointSets& sets, uint32_t num_ids, int32_t& num_sets) {
    std::vector<int32_t> root_number(num_ids, -1), number(num_ids);
    num_sets = 0;
    for (uint32_t id = 0; id < num_ids; ++id) {
        const int32_t root = sets.find_root(static_cast<int32_t>(id));
        if (root_number[root] < 0) root_number[root] = num_sets++;
        number[id] = root_number[root];
    }
    return number;
}

/// Relabels every labelled point with its merged number and returns the merged regions built
/// and refit from the points so labelled.
std::vector<Region> rebuild_regions(const PointCloud& cloud, const std::vector<int32_t>& number,
                                    int32_t num_merged, std::vector<int32_t>& labels) {
    std::vector<std::size_t> sizes(static_cast<std::size_t>(num_merged), 0);
    for (int32_t& label : labels) {
        if (label < 0) continue;
        label = number[label];
        ++sizes[label];
    }
    std::vector<Region> regions(sizes.size());
    for (std::size_t r = 0; r < sizes.size(); ++r) regions[r].members.reserve(sizes[r]);
    for (uint32_t point = 0; point < static_cast<uint32_t>(labels.size()); ++point) {
        if (labels[point] >= 0) regions[labels[point]].members.push_back(point);
    }
    for_each_block(regions.size(), 1, machine_cores(), [&](unsigned, std::size_t r, std::size_t) {
        refit_region_plane(regions[r], cloud);
    });
    return regions;
}

}  // namespace

ReconciledRegions reconcile_chunks(const PointCloud& cloud, const std::vector<Chunk>& chunks,
                                   const std::vector<ChunkLabelling>& results,
                                   const MergeSettings& reconciliation, float length_unit,
                                   ProgressState* progress, std::vector<int32_t>& labels) {
    const PreMerge pre = gather(chunks, results, labels);
    if (progress) progress->finish_driver_step();
    write_stage_line(Stage::kReconciliation, "reconciliation ",
                     switch_text(reconciliation.enabled));

    const uint32_t num_pre_merge = static_cast<uint32_t>(pre.planes.size());
    DisjointSets sets(num_pre_merge);
    if (reconciliation.enabled) {
        const float limit = reconciliation.distance_factor * length_unit;
        for (uint64_t pair : shared_pairs(chunks, results, pre.first_id, labels)) {
            const auto a = static_cast<int32_t>(pair >> 32);
            const auto b = static_cast<int32_t>(pair & 0xffffffffu);
            // The lower id goes first, so on equal ranks its root becomes the union's.
            const Plane &pa = pre.planes[a], &pb = pre.planes[b];
            if (planes_agree(pa.centroid, pa.normal, pb.centroid, pb.normal,
                             reconciliation.angle_deg, limit)) {
                sets.unite_by_rank(a, b);
            }
        }
    }

    int32_t num_merged = 0;
    const std::vector<int32_t> number = number_sets(sets, num_pre_merge, num_merged);
    ReconciledRegions out{rebuild_regions(cloud, number, num_merged, labels), num_pre_merge};
    if (progress) progress->finish_driver_step();
    return out;
}

}  // namespace vanto::tamsel
