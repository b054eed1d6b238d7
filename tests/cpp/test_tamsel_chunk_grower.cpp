#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tamsel/chunk_grower.hpp"
#include "tamsel/point_normals.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

using testing::add_line;
using testing::add_patch;
using testing::all_ids;

constexpr Point3f kX{1.f, 0.f, 0.f}, kY{0.f, 1.f, 0.f}, kZ{0.f, 0.f, 1.f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Outcome {
    ChunkGrowResult result;
    std::vector<TamselRuntime> reports;
    std::size_t nowhere = 0;  // chunk points in no region and not unassigned: dropped seeds
};

// Grows over every point of `cloud` and checks the bookkeeping that holds for any seed: each
// point is in at most one region or in `unassigned`, and `point_to_region` names exactly the
// members' regions.
Outcome grow(const PointCloud& cloud, const GrowParams& params,
             const std::vector<uint32_t>* chunk_points = nullptr,
             std::vector<Point3f>* chunk_normals = nullptr) {
    const PointCloudKdTree tree(cloud.points);
    Outcome run;
    const std::vector<uint32_t> ids = chunk_points ? *chunk_points : all_ids(cloud.points.size());
    run.result = grow_regions_in_chunk(
        cloud, tree, tree.storage_positions(cloud.points.size()), ids, params,
        [&run](const TamselRuntime& r) { run.reports.push_back(r); }, chunk_normals);
    std::vector<int> seen(cloud.points.size(), 0);
    std::size_t members = 0;
    for (uint32_t r = 0; r < run.result.regions.size(); ++r) {
        for (uint32_t m : run.result.regions[r].members) {
            ++seen[m];
            ++members;
            EXPECT_EQ(run.result.point_to_region.find(m), r);
        }
    }
    EXPECT_EQ(run.result.point_to_region.size(), members);
    for (uint32_t u : run.result.unassigned) ++seen[u];
    for (uint32_t id : ids) {
        EXPECT_LE(seen[id], 1) << "point " << id;
        run.nowhere += seen[id] == 0;
    }
    // One report per attempt made, then the final one, which also counts the attempts that a
    // futile end of the loop counted without making them.
    EXPECT_FALSE(run.reports.empty());
    for (std::size_t i = 0; i + 1 < run.reports.size(); ++i) {
        EXPECT_EQ(run.reports[i].attempts, i + 1);
        EXPECT_FALSE(run.reports[i].finished);
    }
    EXPECT_TRUE(run.reports.back().finished);
    EXPECT_GE(run.reports.back().attempts, run.reports.size() - 1);
    EXPECT_EQ(run.reports.back().regions, run.result.regions.size());
    return run;
}

// A patch of size_u x size_v of the plane z = 0 at the origin, spaced 0.02 apart (the first ids),
// and `count` points along x on z = 5, `spacing` apart.
PointCloud patch_and_line(unsigned seed, float size_u, float size_v, uint32_t count,
                          float spacing) {
    std::mt19937 rng(seed);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, size_u, size_v, 0.02f);
    add_line(cloud, {0.f, 0.f, 5.f}, count, spacing);
    return cloud;
}

std::size_t count_in(const std::vector<uint32_t>& members, uint32_t lo, uint32_t hi) {
    std::size_t n = 0;
    for (uint32_t m : members) n += m >= lo && m < hi;
    return n;
}

TEST(GrowRegions, EmptyChunkMakesNoAttemptAndReportsOnce) {
    const Outcome run = grow(PointCloud{}, GrowParams{});
    EXPECT_TRUE(run.result.regions.empty());
    EXPECT_EQ(run.result.point_to_region.size(), 0u);
    EXPECT_TRUE(run.result.unassigned.empty());
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].attempts, 0u);
    EXPECT_EQ(run.reports[0].fail_rate, 0.f);
    EXPECT_EQ(run.reports[0].remaining, 0u);
}

TEST(GrowRegions, NoisyPlaneGivesOneRegionWithNearlyAllItsPoints) {
    std::mt19937 rng(7);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.02f, 0.002f);
    const Outcome run = grow(cloud, GrowParams{});
    ASSERT_EQ(run.result.regions.size(), 1u);
    EXPECT_GE(run.result.regions[0].members.size(), 0.95 * cloud.points.size());
    EXPECT_NEAR(std::fabs(run.result.regions[0].normal.z), 1.f, 1e-3f);
}

// In "compute" mode the normals come aligned with the chunk's points, in the chunk's order, and
// the cloud holds none.
TEST(GrowRegions, ReadsTheChunkNormalsWhenGiven) {
    std::mt19937 rng(8);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.02f, 0.002f);
    add_patch(cloud, rng, {0.f, 0.f, 3.f}, kX, kY, 1.f, 1.f, 0.02f, 0.002f);  // outside the chunk
    cloud.normals.clear();
    std::vector<uint32_t> chunk = all_ids(cloud.points.size() / 2);
    std::reverse(chunk.begin(), chunk.end());
    const PointCloudKdTree tree(cloud.points);
    std::vector<Point3f> normals = compute_point_normals(cloud, tree, chunk, 0.03f);
    // Each id also once more with a normal across the patch: an id counts once, with the normal
    // given at its first place.
    std::vector<uint32_t> twice;
    std::vector<Point3f> given;
    for (std::size_t k = 0; k < chunk.size(); ++k) {
        twice.insert(twice.end(), {chunk[k], chunk[k]});
        given.insert(given.end(), {normals[k], Point3f{1.f, 0.f, 0.f}});
    }
    for (const Outcome& run :
         {grow(cloud, GrowParams{}, &chunk, &normals), grow(cloud, GrowParams{}, &twice, &given)}) {
        ASSERT_EQ(run.result.regions.size(), 1u);
        EXPECT_GE(run.result.regions[0].members.size(), 0.95 * chunk.size());
        EXPECT_EQ(count_in(run.result.regions[0].members, 0, chunk.size()),
                  run.result.regions[0].members.size());
    }
    EXPECT_TRUE(normals.empty() && given.empty()) << "the grower takes the normals over";
}

// Two square patches of edge `size`: the first over the plane z = 0 from the origin (ids 0 ..
// split-1), the second as given (ids split .. total-1).
struct TwoPatches {
    PointCloud cloud;
    uint32_t split = 0;
    uint32_t total = 0;
};

TwoPatches two_patches(float size, Point3f second_origin, Point3f second_u, Point3f second_v) {
    std::mt19937 rng(9);
    TwoPatches scene;
    scene.split = static_cast<uint32_t>(
        add_patch(scene.cloud, rng, {0.f, 0.f, 0.f}, kX, kY, size, size, 0.02f).size());
    add_patch(scene.cloud, rng, second_origin, second_u, second_v, size, size, 0.02f);
    scene.total = static_cast<uint32_t>(scene.cloud.points.size());
    return scene;
}

TEST(GrowRegions, PlanesAtARightAngleGiveTwoRegions) {
    const TwoPatches scene = two_patches(1.f, {0.f, 0.f, 0.01f}, kY, kZ);
    const Outcome run = grow(scene.cloud, GrowParams{});
    ASSERT_EQ(run.result.regions.size(), 2u);
    for (const Region& region : run.result.regions) {
        const std::size_t on_floor = count_in(region.members, 0, scene.split);
        const std::size_t on_wall = count_in(region.members, scene.split, scene.total);
        const bool is_floor = on_floor > on_wall;
        EXPECT_GE(std::max(on_floor, on_wall), 0.9 * scene.split);
        EXPECT_LE(std::min(on_floor, on_wall), 0.05 * scene.split);
        EXPECT_NEAR(std::fabs(is_floor ? region.normal.z : region.normal.x), 1.f, 1e-3f);
    }
}

// Growth crosses a gap of 0.1 (the neighbourhood reaches 0.173), the component cells don't.
class ComponentSplit : public ::testing::TestWithParam<bool> {};

TEST_P(ComponentSplit, SeparatesThePatchesOfOneGrowth) {
    const TwoPatches scene = two_patches(0.5f, {0.6f, 0.f, 0.f}, kX, kY);
    GrowParams params;
    params.perform_cca = GetParam();
    const Outcome run = grow(scene.cloud, params);
    if (params.perform_cca) {
        ASSERT_EQ(run.result.regions.size(), 2u);
        for (const Region& region : run.result.regions) {
            const std::size_t on_left = count_in(region.members, 0, scene.split);
            EXPECT_TRUE(on_left == 0 || on_left == region.members.size());
        }
    } else {
        ASSERT_EQ(run.result.regions.size(), 1u);
        EXPECT_GT(count_in(run.result.regions[0].members, 0, scene.split), 0u);
        EXPECT_GT(count_in(run.result.regions[0].members, scene.split, scene.total), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cca, ComponentSplit, ::testing::Bool());

struct StopCase {
    const char* name;
    uint32_t window;
    float threshold;
    uint32_t expected_attempts;
};

// A patch of 30 points with `tau` 80 and no gating: every region is too small, so every attempt
// fails and gives all its points back, and the loop ends only through the window.
class TooSmallRegions : public ::testing::TestWithParam<StopCase> {};

TEST_P(TooSmallRegions, LeaveNoTraceAndStopWhenTheWindowIsFull) {
    std::mt19937 rng(11);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 0.1f, 0.08f, 0.02f);
    ASSERT_EQ(cloud.points.size(), 30u);
    GrowParams params;
    params.enable_seed_gating = false;
    params.failrate_window = GetParam().window;
    params.failrate_threshold = GetParam().threshold;
    const Outcome run = grow(cloud, params);
    EXPECT_TRUE(run.result.regions.empty());
    EXPECT_EQ(run.result.unassigned.size(), 30u);
    EXPECT_EQ(run.reports.back().attempts, GetParam().expected_attempts);
    EXPECT_EQ(run.reports.back().fail_rate, 1.f);
}

INSTANTIATE_TEST_SUITE_P(Windows, TooSmallRegions,
                         ::testing::Values(StopCase{"default_window", 64, 0.9f, 64},
                                           StopCase{"window_of_8", 8, 0.9f, 8},
                                           StopCase{"window_of_1", 0, 0.9f, 1},
                                           StopCase{"nan_threshold", 8, kNaN, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A patch that grows into one region beside isolated points that each grow a region of one:
// once every isolated point has failed since the region was retained, every further attempt
// would fail alike. The loop ends as the full window of failures would end it, with the same
// regions and leftovers, also for a window of 2^32 - 1 attempts, which are counted, not made.
class FutileSeeds : public ::testing::TestWithParam<StopCase> {};

TEST_P(FutileSeeds, EndTheLoopAsAFullWindowOfFailures) {
    const PointCloud cloud = patch_and_line(13, 0.1f, 0.08f, 5, 1.f);
    GrowParams params;
    params.tau = 20;
    params.enable_seed_gating = false;
    params.failrate_window = GetParam().window;
    params.failrate_threshold = GetParam().threshold;
    const Outcome run = grow(cloud, params);
    ASSERT_EQ(run.result.regions.size(), 1u);
    EXPECT_EQ(count_in(run.result.regions[0].members, 0, 30), 30u);
    EXPECT_EQ(run.result.unassigned.size(), 5u);
    EXPECT_EQ(run.reports.back().attempts, GetParam().expected_attempts);
    EXPECT_GE(run.reports.back().fail_rate, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Windows, FutileSeeds,
                         ::testing::Values(StopCase{"default_window", 64, 0.9f, 64},
                                           StopCase{"nan_threshold", 64, kNaN, 64},
                                           StopCase{"endless_window", UINT32_MAX, 0.9f,
                                                    UINT32_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

// Seeds on a straight line have planarity 0: each fails the gating and is dropped for good.
class GatedOutSeeds : public ::testing::TestWithParam<StopCase> {};

TEST_P(GatedOutSeeds, AreInNeitherARegionNorUnassigned) {
    PointCloud cloud;
    add_line(cloud, {0.f, 0.f, 0.f}, 200, 0.01f);
    GrowParams params;
    params.failrate_window = GetParam().window;
    params.failrate_threshold = GetParam().threshold;
    const Outcome run = grow(cloud, params);
    EXPECT_TRUE(run.result.regions.empty());
    EXPECT_EQ(run.reports.back().attempts, GetParam().expected_attempts);
    EXPECT_EQ(run.nowhere, GetParam().expected_attempts);
    EXPECT_EQ(run.result.unassigned.size(), 200u - GetParam().expected_attempts);
}

// A window longer than the chunk never fills: the loop ends when every seed has been dropped.
INSTANTIATE_TEST_SUITE_P(Windows, GatedOutSeeds,
                         ::testing::Values(StopCase{"window_of_8", 8, 0.9f, 8},
                                           StopCase{"window_of_20", 20, 0.5f, 20},
                                           StopCase{"endless_window", UINT32_MAX, 0.9f, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Thirty patches that each grow into a region in one attempt, among many gated-out line points:
// successes and failures mix at random. With a window of 8 and threshold 0.9, a full window with
// 7 failures (0.875) goes on; the loop stops only once all of the last 8 failed.
TEST(GrowRegions, StopsOnlyWhenAllOfTheLastAttemptsFailed) {
    std::mt19937 rng(12);
    PointCloud cloud;
    for (int k = 0; k < 30; ++k) {
        add_patch(cloud, rng, {0.5f * k, 0.f, 0.f}, kX, kY, 0.1f, 0.1f, 0.02f);
    }
    add_line(cloud, {0.f, 0.f, 5.f}, 2000, 0.01f);
    GrowParams params;
    params.tau = 20;
    params.failrate_window = 8;
    int went_on_at_seven_of_eight = 0;
    for (int trial = 0; trial < 3; ++trial) {
        const Outcome run = grow(cloud, params);
        const std::size_t last = run.reports.size() - 2;  // the last attempt's report
        for (std::size_t i = 7; i < last; ++i) {
            EXPECT_LT(run.reports[i].fail_rate, 0.9f) << "attempt " << i + 1;
            went_on_at_seven_of_eight += run.reports[i].fail_rate == 0.875f;
        }
        if (run.reports[last].remaining > 0) {
            EXPECT_EQ(run.reports[last].fail_rate, 1.f);
        }
    }
    EXPECT_GT(went_on_at_seven_of_eight, 0);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(VerboseLine, CountsConsecutiveFailures) {
    std::mt19937 rng(13);
    PointCloud cloud;
    add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 0.1f, 0.08f, 0.02f);
    GrowParams params;
    params.enable_seed_gating = false;
    params.failrate_window = 8;
    params.failrate_threshold = 0.75f;
    params.verbose = true;
    ::testing::internal::CaptureStdout();
    grow(cloud, params);
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 8u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k], "Region attempts: failed=" + std::to_string(k + 1) +
                                "\trolling_fail_rate=1/0.75\tregions=0\tremaining=30");
    }
}

// A clean patch and line points far from it. Each attempt is told apart by its report: a
// success adds a region, a gated seed drops one point, a grown failure gives all points back.
TEST(VerboseLine, FollowsEveryGrownAttemptAndSkipsGatedSeeds) {
    const PointCloud cloud = patch_and_line(14, 1.f, 1.f, 100, 0.01f);
    GrowParams params;
    params.verbose = true;
    ::testing::internal::CaptureStdout();
    const Outcome run = grow(cloud, params);
    const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStdout());

    std::vector<std::string> expected;
    auto remaining = static_cast<uint32_t>(cloud.points.size());
    uint32_t regions = 0, failed = 0;
    for (std::size_t i = 0; i + 1 < run.reports.size(); ++i) {
        const TamselRuntime& r = run.reports[i];
        const bool gated = r.regions == regions && r.remaining + 1 == remaining;
        failed = r.regions > regions ? 0 : failed + 1;
        regions = r.regions;
        remaining = r.remaining;
        if (gated) continue;
        std::ostringstream line;
        line << "Region attempts: failed=" << failed
             << "\trolling_fail_rate=" << double(r.fail_rate) << "/0.9\tregions=" << r.regions
             << "\tremaining=" << r.remaining;
        expected.push_back(line.str());
    }
    EXPECT_EQ(lines, expected);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Region attempts: failed=0\trolling_fail_rate=", 0), 0u);
}

}  // namespace
}  // namespace vanto::tamsel
