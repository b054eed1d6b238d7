#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "pellor/active_points.hpp"
#include "pellor/inlier_component.hpp"
#include "pellor/normals.hpp"
#include "pellor/plane_extraction.hpp"

namespace vanto::pellor {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<uint32_t> all_ids(std::size_t n) {
    std::vector<uint32_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<uint32_t>(i);
    return ids;
}

/// Calls the component search with a fresh state and checks that it is left clear.
std::vector<uint32_t> component(const std::vector<Point3f>& points,
                                const std::vector<uint32_t>& candidates, float radius_sq) {
    const PointCloudKdTree tree(points);
    InlierSearchState state(tree);
    std::vector<uint32_t> result = largest_inlier_component(tree, candidates, radius_sq, state,
                                                            tree.storage_positions(points.size()));
    EXPECT_EQ(std::count(state.marks.begin(), state.marks.end(), 0),
              static_cast<long>(state.marks.size()));
    for (std::size_t node = 0; node < tree.nodes().size(); ++node) {
        EXPECT_TRUE(state.unreached.empty_under(static_cast<uint32_t>(node)));
    }
    return result;
}

/// A 10-wide grid of `count` points spaced 0.1 apart on z = 0, starting at x = `x0`.
std::vector<Point3f> patch(std::size_t count, float x0) {
    std::vector<Point3f> points;
    for (std::size_t i = 0; i < count; ++i) {
        points.push_back(
            {x0 + 0.1f * static_cast<float>(i % 10), 0.1f * static_cast<float>(i / 10), 0.f});
    }
    return points;
}

/// The component search written plainly: one search from every point of the queue.
std::vector<uint32_t> plain_component(const std::vector<Point3f>& points,
                                      const std::vector<uint32_t>& candidates, float radius_sq) {
    const PointCloudKdTree tree(points);
    const std::set<uint32_t> is_candidate(candidates.begin(), candidates.end());
    std::set<uint32_t> visited;
    std::vector<uint32_t> best;
    for (const uint32_t seed : candidates) {
        if (!visited.insert(seed).second) continue;
        std::vector<uint32_t> queue{seed};
        for (std::size_t head = 0; head < queue.size(); ++head) {
            tree.visit_radius(points[queue[head]], radius_sq, [&](uint32_t k, float) {
                const uint32_t id = tree.stored_id(k);
                if (is_candidate.count(id) != 0 && visited.insert(id).second) queue.push_back(id);
            });
        }
        if (queue.size() > best.size()) best = queue;
    }
    return best;
}

/// Two patches of points 0.1 apart joined by a line of points through a position held by 30
/// copies, 400 copies of a point of the second patch, a pair of copies away from everything, and
/// -0 beside +0. The first copy of each position has the lower id.
struct CopiesCloud {
    std::vector<Point3f> points;
    uint32_t bridge;  // the lowest id of the 30 copies
};

CopiesCloud patches_with_copies() {
    CopiesCloud c{patch(300, 0.f), 0};
    for (const Point3f& p : patch(200, 3.f)) c.points.push_back(p);
    for (int k = 0; k < 20; ++k) c.points.push_back({1.f + 0.1f * static_cast<float>(k), 0, 0});
    c.bridge = 500 + 10;
    for (int k = 1; k < 30; ++k) c.points.push_back(c.points[c.bridge]);
    for (int k = 1; k < 400; ++k) c.points.push_back(c.points[300 + 45]);
    c.points[3] = c.points[4] = {9.f, 9.f, 9.f};
    c.points[10] = {-0.f, 0.f, 0.f};
    return c;
}

TEST(LargestInlierComponent, EmptyAndSingleCandidates) {
    const std::vector<Point3f> points = patch(5, 0.f);
    EXPECT_TRUE(component(points, {}, 0.02f).empty());
    EXPECT_EQ(component(points, {3}, 0.02f), std::vector<uint32_t>{3});
}

TEST(LargestInlierComponent, BreadthFirstFromTheLowestCandidate) {
    // Ids along the line x: 1 2 3 0 4, 0.1 apart; radius_sq 0.0121 links line neighbours only.
    const std::vector<Point3f> points = {
        {0.3f, 0, 0}, {0.0f, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}, {0.4f, 0, 0}};
    const std::vector<uint32_t> got = component(points, all_ids(5), 0.0121f);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], 0u);
    EXPECT_EQ(std::set<uint32_t>(got.begin() + 1, got.begin() + 3), (std::set<uint32_t>{3, 4}));
    EXPECT_EQ(got[3], 2u);
    EXPECT_EQ(got[4], 1u);
}

TEST(LargestInlierComponent, KeepsTheLargerPatchAndOnTiesTheLowerIndex) {
    // Patches far apart (1 unit at least), their ids interleaved so that the lower index is not
    // simply the first patch listed.
    for (const std::size_t second_size : {80u, 50u}) {
        const std::vector<Point3f> a = patch(50, 0.f), b = patch(second_size, 2.f);
        std::vector<Point3f> points;
        std::vector<uint32_t> ids_of_b;
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (i < b.size()) {
                ids_of_b.push_back(static_cast<uint32_t>(points.size()));
                points.push_back(b[i]);
            }
            if (i < a.size()) points.push_back(a[i]);
        }
        std::vector<uint32_t> got = component(points, all_ids(points.size()), 0.0121f);
        std::sort(got.begin(), got.end());
        // With 80 points b is larger; with 50 each, b holds id 0.
        EXPECT_EQ(got, ids_of_b);
    }
}

TEST(LargestInlierComponent, LinksOnlyThroughCandidates) {
    // 0 and 2 are 0.2 apart, linked only by the non-candidate 1 between them.
    const std::vector<Point3f> points = {{0.f, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}, {0.25f, 0, 0}};
    EXPECT_EQ(component(points, {0, 1, 2, 3}, 0.0121f).size(), 4u);
    EXPECT_EQ(component(points, {0, 2, 3}, 0.0121f), (std::vector<uint32_t>{2, 3}));
}

TEST(LargestInlierComponent, RadiusBoundsTheSquaredDistance) {
    const std::vector<Point3f> points = {{0.f, 0, 0}, {0.09f, 0, 0}, {0.2f, 0, 0}};
    // 0.09 apart: 0.0081 < 0.01, linked; 0.11 apart: 0.0121, not.
    EXPECT_EQ(component(points, all_ids(3), 0.01f), (std::vector<uint32_t>{0, 1}));
}

TEST(LargestInlierComponent, NonFiniteCandidatesStayAlone) {
    std::vector<Point3f> points = patch(20, 0.f);
    points.insert(points.begin(), {{kNaN, 0, 0}, {kInf, 0, 0}, {0, -kInf, kNaN}});
    std::vector<uint32_t> got = component(points, all_ids(points.size()), 0.0121f);
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> finite = all_ids(points.size());
    finite.erase(finite.begin(), finite.begin() + 3);
    EXPECT_EQ(got, finite);
    EXPECT_EQ(component(points, {0, 1, 2}, 0.0121f), std::vector<uint32_t>{0});
}

TEST(LargestInlierComponent, CoincidentPointsAsThePlainSearch) {
    const CopiesCloud c = patches_with_copies();
    // All points; every other one; all but the first copy of the bridge, so that the others
    // carry the line on without it.
    std::vector<uint32_t> all = all_ids(c.points.size()), every_other, without_first;
    for (const uint32_t i : all) {
        if (i % 2 == 0) every_other.push_back(i);
        if (i != c.bridge) without_first.push_back(i);
    }
    for (const auto* candidates : {&all, &every_other, &without_first}) {
        for (const float radius_sq : {0.0121f, 0.05f}) {
            EXPECT_EQ(component(c.points, *candidates, radius_sq),
                      plain_component(c.points, *candidates, radius_sq));
        }
    }
    // Through the copies of the bridge the patches form one component, without the pair.
    EXPECT_EQ(component(c.points, without_first, 0.0121f).size(), without_first.size() - 2);
}

TEST(ActivePoints, InlierTestsLetNaNThroughAndKeepActiveOrder) {
    PointCloud cloud;
    // Plane z = 0 with eps 0.5 and cos_thr 0.5: on it, at the bound, beyond it, NaN, then two
    // points whose normals are at the bound and beyond it, and one with a NaN normal.
    cloud.points = {{0, 0, 0}, {1, 0, 0.5f}, {2, 0, -0.6f}, {kNaN, 0, 0},
                    {3, 0, 0}, {4, 0, 0},    {5, 0, 0}};
    cloud.normals.assign(7, Point3f{0, 0, -1});
    cloud.normals[4] = {0.8660254f, 0, 0.5f};
    cloud.normals[5] = {0.9f, 0, 0.4358899f};
    cloud.normals[6] = {kNaN, 0, 0};
    ActivePoints active(cloud);
    SamplePlane plane;
    plane.normal = {0, 0, 1};
    plane.eps = 0.5f;
    plane.cos_thr = 0.5f;
    std::vector<uint32_t> inliers;
    active.collect_inliers(plane, inliers);
    EXPECT_EQ(inliers, (std::vector<uint32_t>{0, 1, 3, 4, 6}));

    std::vector<uint8_t> marks(7, 0);
    marks[1] = marks[4] = 1;
    active.remove_marked(marks);
    ASSERT_EQ(active.size(), 5u);
    EXPECT_EQ(active.id(2), 3u);
    EXPECT_EQ(active.point(3).x, 4.f);
    EXPECT_EQ(active.normal(3).x, 0.9f);
    active.collect_inliers(plane, inliers);
    EXPECT_EQ(inliers, (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(active.count_inliers(plane), 3u);
}

TEST(ActivePoints, CountsWhatItCollects) {
    // Points near and on a tilted plane, a few NaN coordinates and normals, and a count that is
    // no multiple of a vector width; with normals and without, and with thresholds that every
    // normal meets (also a NaN one).
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    PointCloud cloud;
    for (int i = 0; i < 1003; ++i) {
        const float x = u(rng), y = u(rng);
        cloud.points.push_back({x, y, 0.5f * x + (i % 3 == 0 ? 0.f : u(rng))});
        cloud.normals.push_back({u(rng), u(rng), u(rng)});
    }
    cloud.points[17].y = kNaN;
    cloud.normals[40].z = kNaN;
    cloud.normals[41] = {kInf, 0.f, 0.f};
    SamplePlane plane;
    plane.normal = {-0.4472136f, 0.f, 0.8944272f};
    plane.eps = 0.05f;
    for (const bool with_normals : {true, false}) {
        if (!with_normals) cloud.normals.clear();
        const ActivePoints active(cloud);
        for (const float cos_thr : {0.6f, kNaN, 0.f, -0.f, -0.5f}) {
            plane.cos_thr = cos_thr;
            std::vector<uint32_t> inliers;
            active.collect_inliers(plane, inliers);
            EXPECT_EQ(active.count_inliers(plane), inliers.size()) << cos_thr;
            EXPECT_GT(inliers.size(), 100u);
            EXPECT_LT(inliers.size(), 1000u);
        }
    }
}

TEST(EstimateNormals, NeighbourhoodRules) {
    std::vector<Point3f> points = {
        // On the plane x = 0, 0.09 apart from the first: three neighbours with r = 0.01.
        {0, 0, 0},
        {0, 0.09f, 0},
        {0, 0, 0.09f},
        // On the plane y = 0, 0.11 apart: alone with r = 0.01.
        {5, 0, 0},
        {5.11f, 0, 0},
        {5, 0, 0.11f},
        // Three copies of one point: a zero scatter matrix.
        {9, 9, 9},
        {9, 9, 9},
        {9, 9, 9},
        // Not finite.
        {kNaN, 0, 0}};
    const PointCloudKdTree tree(points);
    std::vector<Point3f> normals;
    estimate_normals(points, normals, tree, 0.01f);
    ASSERT_EQ(normals.size(), points.size());
    EXPECT_NEAR(std::fabs(normals[0].x), 1.f, 1e-6f);
    for (const std::size_t i : {1u, 2u, 3u, 4u, 5u, 9u}) {
        EXPECT_EQ(normals[i].x, 0.f);
        EXPECT_EQ(normals[i].y, 0.f);
        EXPECT_EQ(normals[i].z, 1.f) << i;
    }
    for (const std::size_t i : {6u, 7u, 8u}) EXPECT_EQ(normals[i].x, 1.f);
}

TEST(EstimateNormals, UnitNormalsOfAPlane) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<Point3f> points(400);
    for (Point3f& p : points) p = {u(rng), u(rng), 5.f};
    const PointCloudKdTree tree(points);
    std::vector<Point3f> normals;
    estimate_normals(points, normals, tree, 0.01f);
    for (const Point3f& n : normals) {
        EXPECT_NEAR(std::fabs(n.z), 1.f, 1e-6f);
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.f, 1e-6f);
    }
}

TEST(EstimateNormals, CoincidentPointsAsThePlainSearch) {
    // Patches tilted out of z = 0, so that normals differ from the entries given beforehand:
    // each point starts with its own entry, which it must keep when its outcome is to keep it
    // (the pair of copies at (9,9,9) has too few neighbours).
    std::vector<Point3f> points = patches_with_copies().points;
    for (Point3f& p : points) p.z += 0.3f * p.x - 0.2f * p.y;
    std::vector<Point3f> given(points.size());
    for (std::size_t i = 0; i < given.size(); ++i) given[i] = {static_cast<float>(i), 0.f, 0.f};
    for (const float radius_sq : {0.0121f, 0.05f}) {
        const PointCloudKdTree tree(points);
        ASSERT_TRUE(tree.coincident().groups());
        std::vector<Point3f> normals = given;
        estimate_normals(points, normals, tree, radius_sq);
        for (std::size_t i = 0; i < points.size(); ++i) {
            Point3f expected = given[i];
            const NeighbourhoodScatter around = neighbourhood_scatter(tree, points[i], radius_sq);
            if (around.count >= 3) {
                const SymmetricEigen e = solve_symmetric_3x3(around.sum.matrix());
                if (e.ok) unit_vector(column(e.vectors, 0), expected, 1e-8f);
            }
            EXPECT_EQ(std::memcmp(&normals[i], &expected, sizeof(Point3f)), 0) << i;
        }
        EXPECT_EQ(normals[3].x, 3.f);
        EXPECT_EQ(normals[4].x, 4.f);
    }
}

TEST(RefitPlaneModel, FitsTheCentroidAndUnitNormal) {
    const std::vector<Point3f> points = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}, {7, 7, 7}};
    PlaneModel plane;
    ASSERT_TRUE(refit_plane_model(points, {0, 1, 2, 3}, plane));
    EXPECT_FLOAT_EQ(plane.centroid.x, 0.5f);
    EXPECT_FLOAT_EQ(plane.centroid.z, 2.f);
    EXPECT_FLOAT_EQ(std::fabs(plane.normal.z), 1.f);
    EXPECT_FLOAT_EQ(plane.d, -2.f * plane.normal.z);
    EXPECT_FALSE(refit_plane_model(points, {0, 1}, plane));
}

TEST(RefitPlaneModel, NonFinitePointsEndTheRefit) {
    const std::vector<Point3f> points = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {kNaN, 0, 0}, {kInf, 1, 0}};
    PlaneModel plane;
    EXPECT_FALSE(refit_plane_model(points, {0, 1, 2, 3}, plane));
    EXPECT_FALSE(refit_plane_model(points, {0, 1, 2, 4}, plane));
}

TEST(IterationBound, DegenerateSupportsAndProbabilities) {
    EXPECT_EQ(iteration_bound(2, 1000, 0.01f, 5000), 5000u);
    EXPECT_EQ(iteration_bound(10, 2, 0.01f, 5000), 5000u);
    EXPECT_EQ(iteration_bound(1000, 1000, 0.01f, 5000), 1u);
    EXPECT_EQ(iteration_bound(500, 1000, kNaN, 5000), 1u);
    // A probability near 1 asks for less than one draw.
    EXPECT_EQ(iteration_bound(500, 1000, 0.999999f, 5000), 1u);
    // Far too many draws for a support of 3: the cap, however large the bound.
    EXPECT_EQ(iteration_bound(3, 4000000000u, 0.01f, 4294967295u), 4294967295u);
}

TEST(IterationBound, SmallestDrawCountReachingTheProbability) {
    for (const uint32_t support : {3u, 40u, 250u, 999u}) {
        for (const float p : {1e-6f, 0.01f, 0.5f}) {
            const uint32_t bound = iteration_bound(support, 1000, p, 1u << 30);
            const double miss = 1.0 - std::pow(support / 1000.0, 3);
            EXPECT_LE(std::pow(miss, bound), p * (1 + 1e-9));
            if (bound > 1) {
                EXPECT_GT(std::pow(miss, bound - 1), p);
            }
        }
    }
    // Below 1e-9 the probability counts as 1e-9.
    EXPECT_EQ(iteration_bound(100, 1000, 1e-12f, 1u << 30),
              iteration_bound(100, 1000, 1e-9f, 1u << 30));
}

/// Runs the extraction and records every report.
struct Recorded {
    RansacResult result;
    std::vector<PellorRuntime> reports;
};

Recorded run(const PointCloud& cloud, const RansacParams& params, int stop_at_report = -1) {
    const PointCloudKdTree tree(cloud.points);
    Recorded rec;
    const RansacProgressCallback callback = [&](const PellorRuntime& r) {
        rec.reports.push_back(r);
        return static_cast<int>(rec.reports.size()) != stop_at_report;
    };
    rec.result = extract_planes(cloud, tree, params, callback);
    return rec;
}

std::vector<std::string> stages(const Recorded& rec) {
    std::vector<std::string> out;
    for (const PellorRuntime& r : rec.reports) out.push_back(r.stage);
    return out;
}

TEST(ExtractPlanes, TooFewPointsReportStartAndDone) {
    RansacParams params;
    for (const std::size_t n : {0u, 99u}) {
        PointCloud cloud;
        cloud.points = patch(n, 0.f);
        const Recorded rec = run(cloud, params);
        EXPECT_EQ(stages(rec), (std::vector<std::string>{"Searching plane 1...", "Done"}));
        EXPECT_TRUE(rec.reports.back().finished);
        EXPECT_EQ(rec.result.labels, std::vector<int32_t>(n, -1));
        EXPECT_TRUE(rec.result.planes.empty());
        EXPECT_FALSE(rec.result.cancelled);
    }
}

TEST(ExtractPlanes, AStopAtTheFirstReportSearchesNothing) {
    PointCloud cloud;
    cloud.points = patch(300, 0.f);
    const Recorded rec = run(cloud, RansacParams{}, 1);
    EXPECT_EQ(rec.reports.size(), 1u);
    EXPECT_TRUE(rec.result.cancelled);
    EXPECT_TRUE(rec.result.planes.empty());
    EXPECT_EQ(rec.result.labels, std::vector<int32_t>(300, -1));
}

TEST(ExtractPlanes, OnePlaneWithAgreeingNormalsTakesOneDraw) {
    PointCloud cloud;
    cloud.points = patch(300, 0.f);
    cloud.normals.assign(300, Point3f{0, 0, -1});
    const Recorded rec = run(cloud, RansacParams{});
    EXPECT_EQ(stages(rec), (std::vector<std::string>{"Searching plane 1...", "Searching plane 1...",
                                                     "planes=1 | remaining=0", "Done"}));
    EXPECT_EQ(rec.reports[1].current_best_support, 300u);
    EXPECT_EQ(rec.reports[2].planes_found, 1u);
    EXPECT_EQ(rec.reports[2].done, 300u);
    ASSERT_EQ(rec.result.planes.size(), 1u);
    EXPECT_EQ(rec.result.labels, std::vector<int32_t>(300, 0));
}

/// A patch of 120 points and, 2 units beside it on the same plane, one of 100, with normals.
PointCloud two_coplanar_patches() {
    PointCloud cloud;
    cloud.points = patch(120, 0.f);
    const std::vector<Point3f> other = patch(100, 3.f);
    cloud.points.insert(cloud.points.end(), other.begin(), other.end());
    cloud.normals.assign(cloud.points.size(), Point3f{0, 0, 1});
    return cloud;
}

TEST(ExtractPlanes, SeparatedCoplanarPatchesBecomeTwoPlanes) {
    const Recorded rec = run(two_coplanar_patches(), RansacParams{});
    ASSERT_EQ(rec.result.planes.size(), 2u);
    EXPECT_EQ(rec.result.planes[0].inliers.size(), 120u);
    EXPECT_EQ(rec.result.planes[1].inliers.size(), 100u);
    for (std::size_t i = 0; i < rec.result.labels.size(); ++i) {
        EXPECT_EQ(rec.result.labels[i], i < 120 ? 0 : 1);
    }
}

TEST(ExtractPlanes, AStopAfterAPlaneKeepsIt) {
    const PointCloud cloud = two_coplanar_patches();
    const std::vector<std::string> full = stages(run(cloud, RansacParams{}));
    const auto at = std::find(full.begin(), full.end(), "planes=1 | remaining=100");
    ASSERT_NE(at, full.end());
    const Recorded stopped = run(cloud, RansacParams{}, static_cast<int>(at - full.begin()) + 1);
    EXPECT_TRUE(stopped.result.cancelled);
    ASSERT_EQ(stopped.result.planes.size(), 1u);
    EXPECT_EQ(stopped.reports.back().stage, "planes=1 | remaining=100");
    const std::vector<int32_t>& labels = stopped.result.labels;
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 0), 120);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), -1), 100);
}

TEST(ExtractPlanes, SamplingEndsAtTheCapWithoutAPlane) {
    // Scattered points hold no plane of 100: every draw is made, nothing is labelled.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.f, 10.f);
    PointCloud cloud;
    cloud.points.resize(500);
    for (Point3f& p : cloud.points) p = {u(rng), u(rng), u(rng)};
    RansacParams params;
    params.epsilon = 0.001f;
    params.max_iterations_per_plane = 300;
    const Recorded rec = run(cloud, params);
    EXPECT_TRUE(rec.result.planes.empty());
    EXPECT_EQ(rec.reports.back().stage, "Done");
    // Periodic reports at draws 100, 200 and 300 at most, besides the improvements.
    std::size_t periodic = 0;
    for (std::size_t i = 1; i + 1 < rec.reports.size(); ++i) {
        if (rec.reports[i].current_best_support == rec.reports[i - 1].current_best_support) {
            ++periodic;
        }
    }
    EXPECT_LE(periodic, 3u);
}

}  // namespace
}  // namespace vanto::pellor
