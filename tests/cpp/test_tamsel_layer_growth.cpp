#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tamsel/layer_growth.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

using testing::add_patch;
using testing::with;

constexpr Point3f kX{1.f, 0.f, 0.f}, kY{0.f, 1.f, 0.f}, kZ{0.f, 0.f, 1.f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct CandidateCase {
    const char* name;
    Point3f q;
    Point3f m;
    GrowParams params;
    bool accepted;
};

class AcceptsCandidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(AcceptsCandidate, ComparesNormalAndPlaneDistance) {
    const Region region{{0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, {}};
    const GrowParams& p = GetParam().params;
    EXPECT_EQ(accepts_candidate(region, GetParam().q, GetParam().m, p, std::cos(p.alpha)),
              GetParam().accepted);
}

// With epsilon 0.25 and epsilon_multiplier 0.5 the plane distance may be 0.125 exactly.
GrowParams quarter_epsilon() {
    return with([](GrowParams& p) {
        p.epsilon = 0.25f;
        p.epsilon_multiplier = 0.5f;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptsCandidate,
    ::testing::Values(
        CandidateCase{"agreeing", {0.1f, 0.f, 0.01f}, kZ, GrowParams{}, true},
        CandidateCase{"flipped_normal", {0.1f, 0.f, 0.01f}, {0.f, 0.f, -1.f}, GrowParams{}, true},
        CandidateCase{"flipped_normal_oriented",
                      {0.1f, 0.f, 0.01f},
                      {0.f, 0.f, -1.f},
                      with([](GrowParams& p) { p.oriented_normals = true; }),
                      false},
        CandidateCase{
            "tilted_20_degrees", {0.f, 0.f, 0.f}, {0.34202f, 0.f, 0.93969f}, GrowParams{}, true},
        CandidateCase{
            "tilted_30_degrees", {0.f, 0.f, 0.f}, {0.5f, 0.f, 0.86603f}, GrowParams{}, false},
        CandidateCase{"at_max_dist_from_cent", {50.f, 0.f, 0.f}, kZ, GrowParams{}, false},
        CandidateCase{
            "plane_distance_at_the_limit", {0.f, 0.f, 0.125f}, kZ, quarter_epsilon(), true},
        CandidateCase{
            "plane_distance_beyond_the_limit", {0.f, 0.f, 0.126f}, kZ, quarter_epsilon(), false},
        CandidateCase{"nan_normal", {0.f, 0.f, 0.f}, {kNaN, 0.f, 1.f}, GrowParams{}, false},
        // At infinity the threshold is 1, which a normal of length 2 passes; the plane distance
        // is inf x 0, NaN.
        CandidateCase{
            "nan_plane_distance", {kInf, 0.f, 0.f}, {0.f, 0.f, 2.f}, GrowParams{}, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RetestCase {
    const char* name;
    Region region;
    Point3f q;
    Point3f m;
    bool is_seed;
    bool kept_by_chunk_grower;
    bool kept_by_seeded_grower;
};

class PassesRetest : public ::testing::TestWithParam<RetestCase> {};

TEST_P(PassesRetest, FollowsTheGrowersRule) {
    const RetestCase& c = GetParam();
    const GrowParams p;
    const float cos_alpha = std::cos(p.alpha);
    EXPECT_EQ(passes_retest(c.region, c.q, c.m, c.is_seed, kChunkGrowerRetest, p, cos_alpha),
              c.kept_by_chunk_grower);
    EXPECT_EQ(passes_retest(c.region, c.q, c.m, c.is_seed, kSeededGrowerRetest, p, cos_alpha),
              c.kept_by_seeded_grower);
}

const Region kFloor{{0.f, 0.f, 0.f}, kZ, {}};
const Region kNaNNormal{{0.f, 0.f, 0.f}, {kNaN, kNaN, kNaN}, {}};

// A NaN region normal fails the angle test under both rules, so only the seed's exemption keeps
// a member; a NaN plane distance with an agreeing normal is kept only by the chunk grower's rule.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassesRetest,
    ::testing::Values(
        RetestCase{"agreeing_member", kFloor, {0.1f, 0.f, 0.01f}, kZ, false, true, true},
        RetestCase{"agreeing_seed", kFloor, {0.1f, 0.f, 0.01f}, kZ, true, true, true},
        RetestCase{
            "nan_region_normal_member", kNaNNormal, {0.1f, 0.f, 0.01f}, kZ, false, false, false},
        RetestCase{"nan_region_normal_seed", kNaNNormal, {0.1f, 0.f, 0.01f}, kZ, true, false, true},
        RetestCase{"nan_plane_distance_member",
                   kFloor,
                   {kInf, 0.f, 0.f},
                   {0.f, 0.f, 2.f},
                   false,
                   true,
                   false},
        RetestCase{
            "beyond_the_distance_limit_member", kFloor, {0.f, 0.f, 0.2f}, kZ, false, false, false},
        RetestCase{
            "beyond_the_distance_limit_seed", kFloor, {0.f, 0.f, 0.2f}, kZ, true, false, true},
        RetestCase{"tilted_normal_member", kFloor, {0.1f, 0.f, 0.f}, kX, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefitCase {
    uint32_t current;
    float multiplier;
    uint32_t expected;
};

class NextRefitSize : public ::testing::TestWithParam<RefitCase> {};

TEST_P(NextRefitSize, GrowsByAtLeastOneAndNeverWraps) {
    EXPECT_EQ(next_refit_size(GetParam().current, GetParam().multiplier), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextRefitSize,
    ::testing::Values(RefitCase{4, 2.f, 8}, RefitCase{7, 1.5f, 11}, RefitCase{5, 1.f, 6},
                      RefitCase{5, 0.5f, 6}, RefitCase{0, 2.f, 1}, RefitCase{5, kNaN, 6},
                      RefitCase{5, -3.f, 6},
                      RefitCase{5, std::numeric_limits<float>::infinity(), UINT32_MAX},
                      RefitCase{5, 1e30f, UINT32_MAX}, RefitCase{3000000000u, 2.f, UINT32_MAX},
                      RefitCase{UINT32_MAX, 2.f, UINT32_MAX}));

// Grow ids open to growth by flags, with their occupancy of the tree.
struct FlagPool {
    FlagPool(const PointCloudKdTree& tree, std::vector<uint32_t> id_of_position,
             std::vector<uint32_t> position_of_id)
        : id_of_position(std::move(id_of_position)),
          position_of_id(std::move(position_of_id)),
          open(this->position_of_id.size(), true),
          occupied(tree, this->position_of_id) {}

    uint32_t id_at(uint32_t position) const { return id_of_position[position]; }
    bool contains(uint32_t id) const { return open[id]; }
    void erase(uint32_t id) {
        open[id] = false;
        occupied.hide(id);
    }
    void insert(uint32_t id) {
        open[id] = true;
        occupied.show(id);
    }
    OpenOccupancy& occupancy() { return occupied; }

    std::vector<uint32_t> id_of_position;
    std::vector<uint32_t> position_of_id;
    std::vector<bool> open;
    OpenOccupancy occupied;
};

// The members grown from cloud point `seed` over the whole cloud, in the order they joined; with
// `grouped` false, every frontier point is searched, also where an earlier one lies.
std::vector<uint32_t> grow_over_cloud(const PointCloud& cloud, uint32_t seed,
                                      const GrowParams& params, RetestRule rule,
                                      bool grouped = true) {
    const PointCloudKdTree tree(cloud.points);
    FlagPool pool(tree, tree.storage_ids(), tree.storage_positions(cloud.points.size()));
    pool.erase(seed);
    Region region;
    const CoincidentGroups coincident =
        grouped ? CoincidentGroups(tree, cloud.points) : CoincidentGroups();
    LayerGrowth(cloud, tree, params, rule, coincident).grow(seed, pool, region);
    return region.members;
}

// The same over the grow ids that number `ids` (`ids[k]` has grow id k), as cloud ids.
std::vector<uint32_t> grow_over_subset(const PointCloud& cloud, const std::vector<uint32_t>& ids,
                                       uint32_t seed, const GrowParams& params, RetestRule rule) {
    const PointCloudKdTree tree(cloud.points);
    const std::vector<uint32_t> positions = tree.storage_positions(cloud.points.size());
    std::vector<uint32_t> id_of_position(tree.size(), kNoGrowId), position_of_id;
    PointCloud points;
    for (uint32_t k = 0; k < ids.size(); ++k) {
        id_of_position[positions[ids[k]]] = k;
        position_of_id.push_back(positions[ids[k]]);
        points.points.push_back(cloud.points[ids[k]]);
        points.normals.push_back(cloud.normals[ids[k]]);
    }
    FlagPool pool(tree, std::move(id_of_position), std::move(position_of_id));
    const auto local_seed =
        static_cast<uint32_t>(std::find(ids.begin(), ids.end(), seed) - ids.begin());
    pool.erase(local_seed);
    Region region;
    const CoincidentGroups coincident(tree, points.points);
    LayerGrowth(points, tree, params, rule, coincident).grow(local_seed, pool, region);
    for (uint32_t& m : region.members) m = ids[m];
    return region.members;
}

// A noisy floor and a noisy wall meeting it at a right angle.
PointCloud floor_and_wall() {
    std::mt19937 rng(21);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.02f, 0.003f);
    add_patch(cloud, rng, {0.f, 0.f, 0.01f}, kY, kZ, 1.f, 1.f, 0.02f, 0.003f);
    return cloud;
}

// Renumbering the points changes neither the members nor the order in which they join (on which
// the refits' rounding depends).
TEST(LayerGrowth, TheNumberingOfTheGrowIdsChangesNothing) {
    const PointCloud cloud = floor_and_wall();
    std::vector<uint32_t> reversed = testing::all_ids(cloud.points.size());
    std::reverse(reversed.begin(), reversed.end());
    for (RetestRule rule : {kChunkGrowerRetest, kSeededGrowerRetest}) {
        const std::vector<uint32_t> over_cloud = grow_over_cloud(cloud, 700, GrowParams{}, rule);
        EXPECT_GT(over_cloud.size(), 2000u);
        EXPECT_EQ(grow_over_subset(cloud, reversed, 700, GrowParams{}, rule), over_cloud);
    }
}

// A growth over the grow ids of the floor's left half takes nearly all of it and nothing else,
// though its searches visit the points beyond.
TEST(LayerGrowth, PointsWithoutAGrowIdNeverJoin) {
    const PointCloud cloud = floor_and_wall();
    std::vector<uint32_t> left;
    for (uint32_t id = 0; id < cloud.points.size(); ++id) {
        if (cloud.normals[id].z == 1.f && cloud.points[id].x < 0.5f) left.push_back(id);
    }
    const std::vector<uint32_t> members =
        grow_over_subset(cloud, left, left[10], GrowParams{}, kChunkGrowerRetest);
    EXPECT_GT(members.size(), 0.95 * left.size());
    for (uint32_t m : members) EXPECT_TRUE(std::binary_search(left.begin(), left.end(), m));
}

// Copies of some points, each with the normal of its original: searches from the frontier points
// at one point are made once per layer, and the members and the order they join in stay those
// of the growth that searches from every frontier point.
TEST(LayerGrowth, CoincidentFrontierPointsChangeNothing) {
    PointCloud cloud = floor_and_wall();
    const auto n = static_cast<uint32_t>(cloud.points.size());
    for (uint32_t id = 0; id < n; id += 7) {
        for (uint32_t copy = 0; copy < 1 + id % 5; ++copy) {
            cloud.points.push_back(cloud.points[id]);
            cloud.normals.push_back(cloud.normals[id]);
        }
    }
    for (RetestRule rule : {kChunkGrowerRetest, kSeededGrowerRetest}) {
        for (uint32_t seed : {700u, n + 3}) {
            const std::vector<uint32_t> grouped = grow_over_cloud(cloud, seed, GrowParams{}, rule);
            EXPECT_GT(grouped.size(), 2000u);
            EXPECT_EQ(grouped, grow_over_cloud(cloud, seed, GrowParams{}, rule, false));
        }
    }
}

// A corner seed whose normal leans 20 degrees: it starts the growth, but once the refit plane's
// centroid lies far enough from it (the angle tolerance narrows to 1 at max_dist_from_cent 1),
// it fails the re-test. The chunk grower's rule lets it go; the interactive grower's keeps it.
TEST(LayerGrowth, TheRetestRuleDecidesWhetherTheSeedStays) {
    std::mt19937 rng(22);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.02f);
    const float tilt = 20.f * 3.14159265f / 180.f;
    cloud.normals[0] = {std::sin(tilt), 0.f, std::cos(tilt)};
    const GrowParams params = with([](GrowParams& p) { p.max_dist_from_cent = 1.f; });
    const std::vector<uint32_t> every = grow_over_cloud(cloud, 0, params, kChunkGrowerRetest);
    const std::vector<uint32_t> all_but = grow_over_cloud(cloud, 0, params, kSeededGrowerRetest);
    EXPECT_EQ(std::count(every.begin(), every.end(), 0u), 0);
    EXPECT_EQ(std::count(all_but.begin(), all_but.end(), 0u), 1);
    EXPECT_EQ(every.size() + 1, all_but.size());
    EXPECT_EQ(every.size() + 1, cloud.points.size());
}

}  // namespace
}  // namespace vanto::tamsel
