#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/geometry.hpp"
#include "tamsel/point_normals.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

constexpr Point3f kX{1.f, 0.f, 0.f}, kY{0.f, 1.f, 0.f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A noisy patch with copies of some of its points, a point at -0 and one at +0, and two points
// with a NaN coordinate at one spot.
PointCloud patch_with_copies() {
    std::mt19937 rng(24);
    PointCloud cloud;
    testing::add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.03f, 0.01f);
    const auto n = static_cast<uint32_t>(cloud.points.size());
    for (uint32_t id = 0; id < n; id += 5) {
        for (uint32_t copy = 0; copy < 1 + id % 4; ++copy) cloud.points.push_back(cloud.points[id]);
    }
    cloud.points.push_back({-0.f, 0.f, -0.f});
    cloud.points.push_back({0.f, -0.f, 0.f});
    cloud.points.push_back({kNaN, 0.f, 0.f});
    cloud.points.push_back({kNaN, 0.f, 0.f});
    return cloud;
}

bool coincide(const Point3f& a, const Point3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;  // false for NaN
}

TEST(CoincidentGroups, NamesTheFirstEntryAtTheSamePoint) {
    const PointCloud cloud = patch_with_copies();
    const PointCloudKdTree tree(cloud.points);
    std::vector<uint32_t> reversed = testing::all_ids(cloud.points.size());
    std::reverse(reversed.begin(), reversed.end());
    const CoincidentGroups entries(tree, cloud.points, reversed);
    for (std::size_t k = 0; k < reversed.size(); ++k) {
        std::size_t first = 0;
        while (first < k && !coincide(cloud.points[reversed[first]], cloud.points[reversed[k]])) {
            ++first;
        }
        ASSERT_EQ(entries.first(k), first) << k;
    }
    EXPECT_TRUE(entries.groups());
    // Entries that do not coincide, coincident points in the tree without any, or built empty:
    // it groups nothing.
    EXPECT_FALSE(CoincidentGroups(tree, cloud.points, {0, 1, 2}).groups());
    const std::vector<Point3f> distinct{{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}};
    const PointCloudKdTree distinct_tree(distinct);
    const CoincidentGroups none(distinct_tree, cloud.points);
    for (uint32_t k : {0u, 5u, 1000u}) {
        EXPECT_EQ(none.first(k), k);
        EXPECT_EQ(CoincidentGroups().first(k), k);
    }
    EXPECT_FALSE(none.groups());
}

// The normal taken over from an earlier coincident point is, bit for bit, the one its own search
// gives, whether the points come as a list or as the tree's stored points.
TEST(PointNormals, CoincidentPointsTakeOverTheNormalOfTheFirst) {
    const PointCloud cloud = patch_with_copies();
    const PointCloudKdTree tree(cloud.points);
    const std::vector<uint32_t>& ids = tree.storage_ids();
    const float radius_sq = 0.01f;
    const std::vector<Point3f> listed = compute_point_normals(cloud, tree, ids, radius_sq);
    const std::vector<Point3f> stored = compute_stored_normals(cloud, tree, radius_sq);
    ASSERT_EQ(listed.size(), ids.size());
    ASSERT_EQ(stored.size(), ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        const Point3f own =
            scatter_normal(neighbourhood_scatter(tree, cloud.points[ids[k]], radius_sq));
        ASSERT_EQ(std::memcmp(&listed[k], &own, sizeof own), 0) << k;
        ASSERT_EQ(std::memcmp(&stored[k], &own, sizeof own), 0) << k;
    }
}

}  // namespace
}  // namespace vanto::tamsel
