#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/geometry.hpp"
#include "tamsel/leftover_passes.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

// The leftover passes search ahead in batches, on a team of threads; the joins must come out as
// when each point is searched at its turn, whatever the team's size.

namespace vanto::tamsel {
namespace {

using testing::add_patch;

struct ArrayLabels {
    std::vector<int32_t>& labels;

    uint32_t region_of(uint32_t id) const {
        return labels[id] < 0 ? kNoRegion : static_cast<uint32_t>(labels[id]);
    }
    void assign(uint32_t id, uint32_t region) { labels[id] = static_cast<int32_t>(region); }
};

// Four overlapping patches, each a region holding about two thirds of its points (its plane set
// by hand, a little off the true one), and scattered points above them: leftovers that span
// several batches, in groups and alone, near one region or several.
struct Scene {
    PointCloud cloud;
    std::vector<Region> regions;
    std::vector<int32_t> labels;

    Scene() {
        std::mt19937 rng(5);
        const Point3f x{1.f, 0.f, 0.f}, y{0.f, 1.f, 0.f}, z{0.f, 0.f, 1.f};
        const float s = std::sqrt(0.5f);
        struct Patch {
            Point3f origin, u, v;
        };
        const Patch patches[] = {{{0.f, 0.f, 0.f}, x, y},
                                 {{0.f, 0.f, 0.01f}, {s, 0.f, s}, y},
                                 {{1.2f, 0.f, 0.f}, y, z},
                                 {{0.f, 1.2f, 0.f}, x, z}};
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        labels.clear();
        for (const Patch& patch : patches) {
            const auto ids =
                add_patch(cloud, rng, patch.origin, patch.u, patch.v, 1.2f, 1.2f, 0.025f, 0.004f);
            const Point3f n = cloud.normals[ids[0]];
            Region region{patch.origin, {n.x + 0.01f, n.y - 0.01f, n.z}, {}};
            labels.resize(cloud.points.size(), -1);
            for (uint32_t id : ids) {
                if (unit(rng) < 0.65f) {
                    region.members.push_back(id);
                    labels[id] = static_cast<int32_t>(regions.size());
                }
            }
            regions.push_back(std::move(region));
        }
        for (int i = 0; i < 2000; ++i) {
            cloud.points.push_back({1.2f * unit(rng), 1.2f * unit(rng), 0.3f * unit(rng)});
            labels.push_back(-1);
        }
    }

    std::vector<uint32_t> leftovers() const {
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < labels.size(); ++i) {
            if (labels[i] < 0) ids.push_back(i);
        }
        return ids;
    }
};

double plane_distance(const Scene& s, uint32_t p, uint32_t r) {
    return std::fabs(
        signed_plane_distance(s.cloud.points[p], s.regions[r].centroid, s.regions[r].normal));
}

// The point pass written plainly: each leftover searched at its turn, its neighbours walked by
// increasing distance, the best replaced only by a strictly lower score.
void reference_point_pass(Scene& s, const PointCloudKdTree& tree, const GrowParams& params,
                          AtLimit at_limit) {
    const double limit = plane_distance_limit(params);
    const double unit_sq = std::max(double(search_radius_sq(params)), 1e-8);
    const double unit_plane = std::max(limit, 1e-8);
    std::vector<Neighbour> nbs;
    for (uint32_t p : s.leftovers()) {
        tree.radius_search(s.cloud.points[p], search_radius_sq(params), nbs,
                           params.search_radius_approx, /*sorted=*/true);
        uint32_t best = kNoRegion;
        double best_score = 0.0;
        for (const Neighbour& nb : nbs) {
            if (s.labels[nb.first] < 0) continue;
            const auto r = static_cast<uint32_t>(s.labels[nb.first]);
            const double score = nb.second / unit_sq + plane_distance(s, p, r) / unit_plane;
            if (best == kNoRegion || score < best_score) {
                best = r;
                best_score = score;
            }
        }
        if (best == kNoRegion) continue;
        const double d = plane_distance(s, p, best);
        if (at_limit == AtLimit::kJoins ? d <= limit : d < limit) {
            s.regions[best].members.push_back(p);
            s.labels[p] = static_cast<int32_t>(best);
        }
    }
}

// The reassignment's passes, those of the local and the global form of reassign_leftover_points,
// written plainly: every point searched at its turn, its neighbours walked by increasing distance.
void reference_reassignment(Scene& s, const PointCloudKdTree& tree, const GrowParams& params) {
    const double limit = plane_distance_limit(params);
    std::vector<Neighbour> nbs;
    const auto search = [&](uint32_t p) {
        tree.radius_search(s.cloud.points[p], search_radius_sq(params), nbs,
                           params.search_radius_approx, /*sorted=*/true);
    };
    const auto join = [&](uint32_t p, uint32_t r) {
        s.regions[r].members.push_back(p);
        s.labels[p] = static_cast<int32_t>(r);
    };
    std::vector<uint32_t> touched;
    for (const auto& component :
         split_connected_components(s.cloud, s.leftovers(), length_unit(params))) {
        std::vector<uint32_t> candidates;
        for (uint32_t p : component) {
            search(p);
            for (const Neighbour& nb : nbs) {
                const int32_t r = s.labels[nb.first];
                if (r >= 0 &&
                    std::find(candidates.begin(), candidates.end(), r) == candidates.end())
                    candidates.push_back(static_cast<uint32_t>(r));
            }
        }
        for (uint32_t p : component) {
            if (candidates.empty()) break;
            uint32_t best = candidates[0];
            for (uint32_t r : candidates) {
                if (plane_distance(s, p, r) < plane_distance(s, p, best)) best = r;
            }
            if (plane_distance(s, p, best) <= limit) {
                join(p, best);
                touched.push_back(best);
            }
        }
    }
    for (uint32_t r = 0; r < s.regions.size(); ++r) {
        if (std::find(touched.begin(), touched.end(), r) != touched.end()) {
            refit_region_plane(s.regions[r], s.cloud);
        }
    }
    reference_point_pass(s, tree, params, AtLimit::kJoins);
}

// Runs the in-chunk passes or the reassignment's over `scene` on `threads` threads and expects
// the leftovers, labels and members of `reference`.
void expect_passes_match(Scene& scene, const PointCloudKdTree& tree, const GrowParams& params,
                         unsigned threads, bool in_chunk, const Scene& reference) {
    ArrayLabels labels{scene.labels};
    std::vector<uint32_t> leftovers = scene.leftovers();
    LeftoverPasses<ArrayLabels> passes(scene.cloud, tree, scene.regions, labels, params, threads);
    in_chunk ? passes.run_in_chunk(leftovers) : passes.run_reassignment(leftovers);
    EXPECT_EQ(leftovers, reference.leftovers());
    EXPECT_EQ(scene.labels, reference.labels);
    ASSERT_EQ(scene.regions.size(), reference.regions.size());
    for (std::size_t r = 0; r < scene.regions.size(); ++r) {
        EXPECT_EQ(scene.regions[r].members, reference.regions[r].members) << r;
    }
}

class LeftoverTeam : public ::testing::TestWithParam<unsigned> {};

TEST_P(LeftoverTeam, JoinsAsASearchAtEachTurn) {
    Scene reference, scene;
    const PointCloudKdTree tree(scene.cloud.points);
    const GrowParams params;
    const std::size_t leftovers_before = scene.leftovers().size();
    ASSERT_GT(leftovers_before, LeftoverNeighbourhoods<ArrayLabels>::kBatch);
    reference_reassignment(reference, tree, params);
    // Both passes have work: some points join, some stay.
    const std::size_t left = reference.leftovers().size();
    ASSERT_GT(left, 0u);
    ASSERT_LT(left, leftovers_before / 2);

    expect_passes_match(scene, tree, params, GetParam(), /*in_chunk=*/false, reference);
}

TEST_P(LeftoverTeam, PointPassJoinsAsASearchAtEachTurn) {
    Scene reference, scene;
    const PointCloudKdTree tree(scene.cloud.points);
    // With tau 1 no group is small enough to join whole: the in-chunk passes are the point pass.
    const GrowParams params = testing::with([](GrowParams& p) { p.tau = 1; });
    reference_point_pass(reference, tree, params, AtLimit::kStaysOut);
    ASSERT_LT(reference.leftovers().size(), scene.leftovers().size());

    expect_passes_match(scene, tree, params, GetParam(), /*in_chunk=*/true, reference);
}

INSTANTIATE_TEST_SUITE_P(Threads, LeftoverTeam, ::testing::Values(1u, 3u, 8u));

}  // namespace
}  // namespace vanto::tamsel
