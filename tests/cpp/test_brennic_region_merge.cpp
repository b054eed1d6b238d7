#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "brennic/contacts.hpp"
#include "brennic/progress_state.hpp"
#include "brennic/region_index.hpp"
#include "brennic/region_merge.hpp"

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

TEST(RegionsCoplanar, NormalSignsDoNotMatter) {
    const MergeParams params;
    const RegionGeometry a = planar_region({0, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(regions_coplanar(a, planar_region({1, 0, 0.01f}, {0, 0, -1}), params));
    EXPECT_FALSE(regions_coplanar(a, planar_region({1, 0, 0.05f}, {0, 0, -1}), params));
    EXPECT_FALSE(regions_coplanar(a, planar_region({1, 0, 0}, {0, 1, 0}), params));
}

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

using PairCounts = std::map<std::pair<int32_t, int32_t>, int64_t>;

// Over all ordered pairs of points of two different regions, those closer than the radius.
PairCounts brute_force_contacts(const PointCloud& cloud, const std::vector<int32_t>& region,
                                float radius_sq) {
    PairCounts expected;
    for (std::size_t i = 0; i < region.size(); ++i) {
        for (std::size_t j = 0; j < region.size(); ++j) {
            const int32_t a = region[i], b = region[j];
            if (a < 0 || b < 0 || a == b) continue;
            if (squared_distance(cloud.points[i], cloud.points[j]) < radius_sq) {
                ++expected[{std::min(a, b), std::max(a, b)}];
            }
        }
    }
    return expected;
}

PairCounts counted_contacts(const PointCloud& cloud, const std::vector<int32_t>& region,
                            float radius_sq) {
    ContactMap contacts;
    EXPECT_TRUE(count_contacts(cloud, region, radius_sq, nullptr, contacts));
    PairCounts found;
    for (const auto& [key, n] : contacts) found[{smaller_region(key), larger_region(key)}] = n;
    return found;
}

struct Scene {
    PointCloud cloud;
    std::vector<int32_t> regions;
};

// `count` points uniform in the cube [lo, hi)^3, each in a random region from -1 (none) to
// `max_region`.
Scene random_scene(unsigned seed, int count, float lo, float hi, int32_t max_region) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    std::uniform_int_distribution<int32_t> region(-1, max_region);
    Scene scene;
    for (int i = 0; i < count; ++i) {
        scene.cloud.points.push_back({u(rng), u(rng), u(rng)});
        scene.regions.push_back(region(rng));
    }
    return scene;
}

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

    const PairCounts expected = brute_force_contacts(cloud, regions.of_point, radius_sq);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(counted_contacts(cloud, regions.of_point, radius_sq), expected);
}

// A lattice of spacing `radius`, each coordinate nudged by up to one float step either way:
// many pairs lie exactly at the radius or a step inside or outside it, on both sides of cell
// borders, and only those strictly inside touch.
TEST(CountContacts, PairsAtTheRadiusAcrossCellBordersMatchBruteForce) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> nudge(-1, 1), region(-1, 3);
    const auto nudged = [&](float v) {
        const int steps = nudge(rng);
        return steps == 0 ? v : std::nextafter(v, steps * std::numeric_limits<float>::infinity());
    };
    for (const float radius : {0.5f, 0.1f}) {
        PointCloud cloud;
        std::vector<int32_t> regions;
        for (int i = -3; i <= 3; ++i) {
            for (int j = -3; j <= 3; ++j) {
                for (int k = -3; k <= 3; ++k) {
                    cloud.points.push_back(
                        {nudged(i * radius), nudged(j * radius), nudged(k * radius)});
                    regions.push_back(region(rng));
                }
            }
        }
        const float radius_sq = radius * radius;
        int at_radius = 0;
        for (const Point3f& p : cloud.points) {
            for (const Point3f& q : cloud.points) at_radius += squared_distance(p, q) == radius_sq;
        }
        ASSERT_GT(at_radius, 0);
        const PairCounts expected = brute_force_contacts(cloud, regions, radius_sq);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(counted_contacts(cloud, regions, radius_sq), expected) << radius;
    }
}

// Eight regions, one per octant around a cell corner: opposite octants touch only through the
// corner, the others also through edges or faces.
TEST(CountContacts, RegionsMeetingAtOneCornerMatchBruteForce) {
    auto [cloud, regions] = random_scene(8, 4000, -0.1f, 0.1f, 0);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Point3f& p = cloud.points[i];
        regions[i] = (p.x < 0) + 2 * (p.y < 0) + 4 * (p.z < 0);
    }
    const float radius_sq = 0.05f * 0.05f;
    const PairCounts expected = brute_force_contacts(cloud, regions, radius_sq);
    ASSERT_EQ(expected.size(), 28u);  // every pair of octants
    EXPECT_EQ(counted_contacts(cloud, regions, radius_sq), expected);
}

// Points with NaN or infinite coordinates and unlabelled points among labelled ones of several
// regions in the same few cells, and far outliers: the cell keys then wrap around.
TEST(CountContacts, NonFiniteAndFarPointsMatchBruteForce) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    auto [cloud, regions] = random_scene(13, 300, 0.f, 0.02f, 3);
    const std::vector<Point3f> odd = {{inf, 0, 0},
                                      {0, -inf, 0},
                                      {0, 0, nan},
                                      {nan, nan, nan},
                                      {0.01f, inf, 0},
                                      {1e30f, 0, 0},
                                      {1e30f, 0, 0},
                                      {-1e30f, 5, 5},
                                      {-1e30f, 5, 5.01f},
                                      {3e38f, -3e38f, 3e38f},
                                      {-3e38f, 3e38f, 3e38f},
                                      {3e38f, -3e38f, 3e38f}};
    for (std::size_t k = 0; k < odd.size(); ++k) {
        cloud.points.push_back(odd[k]);
        regions.push_back(static_cast<int32_t>(k % 4));
    }
    for (const float radius : {0.015f, 0.5f}) {
        const float radius_sq = radius * radius;
        const PairCounts expected = brute_force_contacts(cloud, regions, radius_sq);
        EXPECT_EQ(counted_contacts(cloud, regions, radius_sq), expected) << radius;
    }
}

// An infinite squared radius puts every point into one cell: every pair of finite points whose
// squared distance stays finite touches.
TEST(CountContacts, UnboundedRadiusMatchesBruteForce) {
    auto [cloud, regions] = random_scene(17, 300, -1e3f, 1e3f, 3);
    cloud.points[7] = {3e38f, 0, 0};
    cloud.points[8] = {-3e38f, 0, 0};
    for (const float radius_sq :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max()}) {
        const PairCounts expected = brute_force_contacts(cloud, regions, radius_sq);
        ASSERT_EQ(expected.size(), 6u);
        EXPECT_EQ(counted_contacts(cloud, regions, radius_sq), expected) << radius_sq;
    }
}

// Clusters of coincident points, of one region and of several, within reach of other points
// and of each other, and points that differ only in the sign of a zero.
TEST(CountContacts, CoincidentPointsMatchBruteForce) {
    auto [cloud, regions] = random_scene(21, 400, 0.f, 0.1f, 3);
    const auto add = [&](Point3f p, int32_t region, int copies) {
        for (int k = 0; k < copies; ++k) {
            cloud.points.push_back(p);
            regions.push_back(region);
        }
    };
    add({0.05f, 0.05f, 0.05f}, 0, 40);
    add({0.05f, 0.05f, 0.05f}, 1, 30);
    add({0.05f, 0.05f, 0.05f}, -1, 10);
    add({0.051f, 0.05f, 0.05f}, 2, 25);
    add({0.f, 0.02f, 0.02f}, 3, 20);
    add({-0.f, 0.02f, 0.02f}, 3, 20);
    add({0.f, 0.02f, 0.021f}, 0, 3);
    for (const float radius : {0.002f, 0.02f}) {
        const float radius_sq = radius * radius;
        const PairCounts expected = brute_force_contacts(cloud, regions, radius_sq);
        EXPECT_EQ(counted_contacts(cloud, regions, radius_sq), expected) << radius;
    }
}

TEST(CountContacts, StopsAtARequestedCancel) {
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {0.01f, 0, 0}};
    ProgressCore progress;
    progress.request_cancel();
    ContactMap contacts;
    EXPECT_FALSE(count_contacts(cloud, {0, 1}, 1.f, &progress, contacts));
    EXPECT_TRUE(contacts.empty());
}

// The first poll comes before point 0 also when no point can touch another.
TEST(CountContacts, PollsBeforeTheFirstPointWhateverTheLabels) {
    PointCloud cloud;
    cloud.points = {{0, 0, 0}, {std::nanf(""), 0, 0}};
    ProgressCore progress;
    progress.request_cancel();
    ContactMap contacts;
    EXPECT_FALSE(count_contacts(cloud, {-1, -1}, 1.f, &progress, contacts));
    EXPECT_FALSE(count_contacts(cloud, {-1, 0}, 1.f, &progress, contacts));
    EXPECT_TRUE(count_contacts(PointCloud{}, {}, 1.f, &progress, contacts));
}

// Grown far beyond its first size with clustered and scattered keys, the map sums like a standard
// one and keeps the order in which keys first came.
TEST(ContactMap, SumsLikeAStandardMapWhileGrowing) {
    std::mt19937 rng(23);
    ContactMap map;
    std::map<uint64_t, int64_t> reference;
    std::vector<uint64_t> first_seen;
    for (int i = 0; i < 50000; ++i) {
        const uint64_t key = i % 3 == 0 ? contact_key(i % 97, 1000 + i % 89)
                                        : contact_key(rng() % 0x7fffffff, rng() % 0x7fffffff);
        if (reference.count(key) == 0) first_seen.push_back(key);
        map.add(key, i % 5);
        reference[key] += i % 5;
    }
    ASSERT_EQ(map.size(), reference.size());
    std::size_t k = 0;
    for (const auto& [key, count] : map) {
        EXPECT_EQ(key, first_seen[k++]);
        EXPECT_EQ(count, reference[key]);
    }
}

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
