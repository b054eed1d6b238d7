/*
 * Tests the merge side of brennic: the pairwise test regions_coplanar, count_contacts checked
 * against a brute-force count, BrennicProgressState's stage and cancel handling, and the length
 * check of merge_planar_regions_impl. planar_region builds a valid region of 100 points with
 * planarity 0.99, so only the centroid and normal vary between cases unless a test changes a
 * field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "brennic/contacts.hpp"
#include "brennic/merge.hpp"
#include "brennic/progress_state.hpp"
#include "brennic/region_index.hpp"

namespace vanto::brennic {
namespace {

RegionGeometry planar_region(Point3f centroid, Point3f normal) {
    RegionGeometry g;
    g.count = 100;
    g.centroid = centroid;
    g.normal = normal;
    g.planarity = 0.99f;
    g.valid = true;
    return g;
}

// With default params, an offset of 0.01 along the normal passes and 0.05 fails, so the default
// distance limit lies between them. Opposite normals count as parallel, and a perpendicular normal
// fails.
TEST(RegionsCoplanar, NormalSignsDoNotMatter) {
    const MergeParams params;
    const RegionGeometry a = planar_region({0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(regions_coplanar(a, planar_region({1, 0, 0.01f}, {0, 0, -1}), params));
    EXPECT_FALSE(regions_coplanar(a, planar_region({1, 0, 0.05f}, {0, 0, -1}), params));
    EXPECT_FALSE(regions_coplanar(a, planar_region({1, 0, 0}, {0, 1, 0}), params));
}

// A 10 degree tilt passes at a 10.5 degree limit and fails at 9.5. A NaN limit rejects nothing, so
// even perpendicular normals pass.
TEST(RegionsCoplanar, AngleLimitIsInclusive) {
    MergeParams params;
    const float tilt = 10.f * 3.1415927f / 180.f;
    const RegionGeometry a = planar_region({0, 0, 0}, {0, 0, 1});
    const RegionGeometry b = planar_region({0, 0, 0}, {std::sin(tilt), 0, std::cos(tilt)});
    params.normal_angle_deg = 10.5f;
    EXPECT_TRUE(regions_coplanar(a, b, params));
    params.normal_angle_deg = 9.5f;
    EXPECT_FALSE(regions_coplanar(a, b, params));
    params.normal_angle_deg = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(regions_coplanar(a, planar_region({0, 0, 0}, {1, 0, 0}), params));
}

// A count one below min_region_size fails in either argument order, as does an invalid region or
// planarity 0.5. A NaN planarity threshold lets planarity 0.5 pass.
TEST(RegionsCoplanar, SizeValidityAndPlanarityGateBothRegions) {
    MergeParams params;
    const RegionGeometry a = planar_region({0, 0, 0}, {0, 0, 1});
    RegionGeometry b = a;
    b.count = params.min_region_size - 1;
    EXPECT_FALSE(regions_coplanar(a, b, params));
    EXPECT_FALSE(regions_coplanar(b, a, params));
    b = a;
    b.valid = false;
    EXPECT_FALSE(regions_coplanar(a, b, params));
    b = a;
    b.planarity = 0.5f;
    EXPECT_FALSE(regions_coplanar(a, b, params));
    params.planarity_threshold = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(regions_coplanar(a, b, params));
}

TEST(RegionsCoplanar, NaNPlaneDistanceFailsWhicheverSideItIsOn) {
    // B's normal has a NaN where A's centroid offset is zero: the angle test lets it pass (a NaN
    // angle exceeds no limit), A's plane distance is 0, B's is NaN.
    const MergeParams params;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RegionGeometry a = planar_region({0, 0, 0}, {0, 0, 1});
    const RegionGeometry b = planar_region({1, 0, 0}, {0, 0, nan});
    EXPECT_FALSE(regions_coplanar(a, b, params));
    EXPECT_FALSE(regions_coplanar(b, a, params));
}

float squared_distance(const Point3f& a, const Point3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Labels are multiples of 3 from -6 to 18, and the negative ones are unlabelled. Point 10's NaN
// makes every distance from it NaN, and NaN < radius_sq is false, so it takes part in no pair.
// Each close pair in different regions is counted once per order, (i, j) and (j, i), keyed by the
// smaller and larger region index. The test requires the strict < bound.
TEST(CountContacts, MatchesBruteForceOverOrderedPointPairs) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::uniform_int_distribution<int32_t> label(-2, 6);
    PointCloud cloud;
    std::vector<int32_t> labels;
    for (int i = 0; i < 4000; ++i) {
        cloud.points.push_back({u(rng), u(rng), 0.1f * u(rng)});
        labels.push_back(label(rng) * 3);
    }
    cloud.points[10] = {std::nanf(""), 0.5f, 0.5f};
    const RegionIndex regions = index_regions(labels);
    const float radius_sq = 0.03f * 0.03f;

    std::map<std::pair<int32_t, int32_t>, int64_t> expected;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        for (std::size_t j = 0; j < labels.size(); ++j) {
            const int32_t a = regions.of_point[i], b = regions.of_point[j];
            if (a < 0 || b < 0 || a == b) continue;
            if (squared_distance(cloud.points[i], cloud.points[j]) < radius_sq) {
                ++expected[{std::min(a, b), std::max(a, b)}];
            }
        }
    }
    ASSERT_FALSE(expected.empty());

    const PointCloudKdTree tree(cloud.points);
    ContactMap contacts;
    ASSERT_TRUE(count_contacts(cloud, tree, regions.of_point, radius_sq, nullptr, contacts));
    std::map<std::pair<int32_t, int32_t>, int64_t> found;
    for (const auto& [key, n] : contacts) found[{smaller_region(key), larger_region(key)}] = n;
    EXPECT_EQ(found, expected);
}

// A cancel requested before the call makes count_contacts return false with no contacts written.
TEST(CountContacts, StopsAtARequestedCancel) {
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {0.01f, 0, 0}};
    const PointCloudKdTree tree(cloud.points);
    ProgressCore progress;
    progress.request_cancel();
    ContactMap contacts;
    EXPECT_FALSE(count_contacts(cloud, tree, {0, 1}, 1.f, &progress, contacts));
    EXPECT_TRUE(contacts.empty());
}

// advance_stage sets done and the stage text but leaves total and the cancel request alone. reset
// sets total, restores "Idle" and clears the cancel.
TEST(BrennicProgress, AdvanceStageSetsDoneAndTextOnly) {
    BrennicProgressState progress;
    EXPECT_EQ(progress.stage(), "Idle");
    progress.reset(4);
    progress.request_cancel();
    progress.advance_stage("Writing merged labels...", 3);
    EXPECT_EQ(progress.done.load(), 3);
    EXPECT_EQ(progress.total.load(), 4);
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.stage(), "Writing merged labels...");
    progress.reset(7);
    EXPECT_EQ(progress.stage(), "Idle");
    EXPECT_FALSE(progress.cancelled());
}

// One point with two labels must throw this exact message. The inner catch rethrows, so
// EXPECT_THROW also checks the exception type.
TEST(MergePlanarRegions, RefusesALabelVectorOfAnotherLength) {
    PointCloud cloud;
    cloud.points = {{0, 0, 0}};
    EXPECT_THROW(
        {
            try {
                merge_planar_regions_impl(cloud, {0, 0}, MergeParams{}, nullptr);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "labels length does not match point count");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace vanto::brennic
