#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto {
namespace {

float squared_distance(const Point3f& a, const Point3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Brute-force radius search with the tree's convention: squared distance strictly below r.
std::vector<Neighbour> brute_radius(const std::vector<Point3f>& points, const Point3f& q, float r) {
    std::vector<Neighbour> out;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const float d = squared_distance(points[i], q);
        if (d < r) out.emplace_back(i, d);
    }
    return out;
}

std::vector<Neighbour> sorted_by_id(std::vector<Neighbour> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<Point3f> random_cloud(std::mt19937& rng, std::size_t n, float extent) {
    std::uniform_real_distribution<float> u(-extent, extent);
    std::vector<Point3f> points(n);
    for (Point3f& p : points) p = {u(rng), u(rng), u(rng)};
    return points;
}

// A cloud with clusters of coincident points: 2, 20 (beyond the short runs that are compared
// pairwise) and 300 copies of random points, 40 copies exactly at the search bound of a query,
// and -0 beside +0.
struct ClusteredCloud {
    std::vector<Point3f> points;
    Point3f query_at_bound;  // 0.25 (squared 0.0625, exact in floats) from a cluster of 40
};

ClusteredCloud clustered_cloud() {
    std::mt19937 rng(21);
    ClusteredCloud c{random_cloud(rng, 3000, 1.f), {}};
    std::uniform_int_distribution<std::size_t> row(0, c.points.size() - 1);
    for (std::size_t copies : {2u, 20u, 300u}) {
        const Point3f at = c.points[row(rng)];
        for (std::size_t k = 1; k < copies; ++k) c.points[row(rng)] = at;
    }
    c.points[5] = c.points[6] = {0.25f, 0.5f, 0.75f};
    c.points[7] = {-0.f, 0.5f, 0.75f};
    c.points[8] = {0.f, 0.5f, 0.75f};
    for (std::size_t k = 0; k < 40; ++k) c.points[100 + k] = {0.5f, 0.5f, 0.5f};
    c.query_at_bound = {0.5f, 0.5f, 0.25f};
    return c;
}

// Each stored point names the lowest storage position at its position, as a comparison of all
// pairs finds.
TEST(PointCloudKdTree, CoincidentGroupsNameTheFirstStoredAtThePosition) {
    const ClusteredCloud c = clustered_cloud();
    PointCloudKdTree tree(c.points);
    ASSERT_TRUE(tree.coincident().groups());
    for (std::size_t k = 0; k < tree.size(); ++k) {
        const Point3f& p = tree.stored_point(k);
        std::size_t lowest = 0;
        while (!(tree.stored_point(lowest).x == p.x && tree.stored_point(lowest).y == p.y &&
                 tree.stored_point(lowest).z == p.z)) {
            ++lowest;
        }
        EXPECT_EQ(tree.coincident().first(k), lowest) << k;
    }
    const std::vector<uint32_t> stored_at = tree.storage_positions(c.points.size());
    EXPECT_EQ(tree.coincident().first(stored_at[8]), tree.coincident().first(stored_at[7]))
        << "-0 is where +0 is";
    std::mt19937 rng(3);
    EXPECT_FALSE(PointCloudKdTree(random_cloud(rng, 100, 1.f)).coincident().groups());
}

// Clusters change nothing about what a search finds: all copies, also at the query point and
// exactly at the bound (where none may be found), and the same results in the same order from
// every copy of a point.
TEST(PointCloudKdTree, ClustersAreFoundWholeAndCopiesSearchAlike) {
    const ClusteredCloud c = clustered_cloud();
    PointCloudKdTree tree(c.points);
    std::vector<Neighbour> out, first;
    for (const Point3f& q : {c.points[100], c.query_at_bound, c.points[5], c.points[0]}) {
        for (float r : {0.0625f, 0.0626f, 0.02f}) {
            tree.radius_search(q, r, out);
            EXPECT_EQ(sorted_by_id(out), brute_radius(c.points, q, r));
        }
    }
    tree.radius_search(c.query_at_bound, 0.0625f, out);
    for (const Neighbour& nb : out) EXPECT_NE(nb.first, 100u);
    for (std::size_t k = 0; k < tree.size(); ++k) {
        const std::size_t f = tree.coincident().first(k);
        if (f == k) continue;
        tree.radius_search(tree.stored_point(f), 0.01f, first);
        tree.radius_search(tree.stored_point(k), 0.01f, out);
        EXPECT_EQ(out, first);
    }
}

TEST(PointCloudKdTree, RadiusBoundsSquaredDistanceStrictly) {
    const std::vector<Point3f> points = {{0.f, 0.f, 0.f}, {0.5f, 0.f, 0.f}};
    PointCloudKdTree tree(points);
    std::vector<Neighbour> out;
    tree.radius_search(points[0], 0.25f, out);
    EXPECT_EQ(sorted_by_id(out), (std::vector<Neighbour>{{0u, 0.f}}));
    tree.radius_search(points[0], 0.3f, out);
    EXPECT_EQ(sorted_by_id(out), (std::vector<Neighbour>{{0u, 0.f}, {1u, 0.25f}}));
}

TEST(PointCloudKdTree, EmptyTreeAnswersNothing) {
    PointCloudKdTree tree(std::vector<Point3f>{});
    std::vector<Neighbour> out{{7u, 1.f}};
    tree.radius_search({0.f, 0.f, 0.f}, 1e9f, out);
    EXPECT_TRUE(out.empty());
    uint32_t ids[8];
    float d[8];
    EXPECT_EQ(tree.knn_search({0.f, 0.f, 0.f}, 8, ids, d), 0u);
    EXPECT_EQ(tree.size(), 0u);
}

TEST(PointCloudKdTree, RadiusAndKnnMatchBruteForce) {
    std::mt19937 rng(7);
    const std::vector<Point3f> points = random_cloud(rng, 5000, 1.f);
    PointCloudKdTree tree(points);
    std::vector<Neighbour> out;
    for (uint32_t qi = 0; qi < 200; ++qi) {
        const Point3f& q = points[qi * 17];
        for (float r : {0.001f, 0.01f, 0.05f}) {
            tree.radius_search(q, r, out);
            EXPECT_EQ(sorted_by_id(out), brute_radius(points, q, r));
            tree.radius_search(q, r, out, 0.f, true);
            EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; }));
        }
        uint32_t ids[8];
        float d[8];
        ASSERT_EQ(tree.knn_search(q, 8, ids, d), 8u);
        std::vector<float> all;
        for (const Point3f& p : points) all.push_back(squared_distance(p, q));
        std::sort(all.begin(), all.end());
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(d[k], all[k]);
            EXPECT_EQ(squared_distance(points[ids[k]], q), d[k]);
        }
    }
}

// The visitor sees exactly what the radius search reports, in the same order, with the
// coordinates of the cloud; the tree's spatial order lists every finite point once.
TEST(PointCloudKdTree, VisitorFollowsTheRadiusSearch) {
    std::mt19937 rng(5);
    std::vector<Point3f> points = random_cloud(rng, 4000, 1.f);
    points[10].y = std::numeric_limits<float>::quiet_NaN();
    PointCloudKdTree tree(points);
    std::vector<Neighbour> expected, visited;
    for (uint32_t qi = 0; qi < points.size(); qi += 37) {
        tree.radius_search(points[qi], 0.02f, expected);
        visited.clear();
        tree.visit_radius(points[qi], 0.02f, [&](uint32_t k, float d) {
            const uint32_t id = tree.stored_id(k);
            const Point3f& p = tree.stored_point(k);
            EXPECT_EQ(std::make_pair(p.x, p.z), std::make_pair(points[id].x, points[id].z));
            visited.emplace_back(id, d);
        });
        EXPECT_EQ(visited, expected);
    }
    tree.visit_radius(points[10], 1e30f, [](uint32_t, float) { FAIL(); });
    std::vector<uint32_t> order = tree.storage_ids();
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> finite;
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (i != 10) finite.push_back(i);
    }
    EXPECT_EQ(order, finite);
}

// A fold meets the points the visitor visits, in the same order, with the squared distances
// the visitor sees and the query less each stored point.
TEST(PointCloudKdTree, FoldFollowsTheVisitor) {
    std::mt19937 rng(8);
    std::vector<Point3f> points = random_cloud(rng, 3000, 1.f);
    points[4].z = std::numeric_limits<float>::quiet_NaN();
    const PointCloudKdTree tree(points);
    using Hit = std::vector<float>;  // dist_sq, dx, dy, dz
    for (uint32_t qi = 0; qi < points.size(); qi += 31) {
        const Point3f& q = points[qi];
        for (float r : {0.f, 0.01f, 0.1f, 9.f}) {
            std::vector<Hit> visited;
            tree.visit_radius(q, r, [&](uint32_t k, float d) {
                const Point3f& p = tree.stored_point(k);
                visited.push_back({d, q.x - p.x, q.y - p.y, q.z - p.z});
            });
            // The state is copied into every leaf: a pointer keeps that cheap.
            std::vector<Hit> met;
            tree.fold_radius(q, r, &met, [](std::vector<Hit>* h, const SearchHit& hit) {
                h->push_back({hit.dist_sq, hit.dx, hit.dy, hit.dz});
            });
            ASSERT_EQ(met, visited) << qi << " at " << r;
        }
    }
}

TEST(PointCloudKdTree, StoragePositionsInvertTheStorageOrder) {
    std::mt19937 rng(6);
    std::vector<Point3f> points = random_cloud(rng, 500, 1.f);
    points[3].z = std::numeric_limits<float>::infinity();
    PointCloudKdTree tree(points);
    const std::vector<uint32_t> positions = tree.storage_positions(points.size());
    ASSERT_EQ(positions.size(), points.size());
    EXPECT_EQ(positions[3], PointCloudKdTree::kNotStored);
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (i != 3) {
            EXPECT_EQ(tree.stored_id(positions[i]), i);
        }
    }
}

TEST(PointCloudKdTree, KnnReturnsFewerOnlyForSmallClouds) {
    const std::vector<Point3f> points = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {3.f, 0.f, 0.f}};
    PointCloudKdTree tree(points);
    uint32_t ids[8];
    float d[8];
    ASSERT_EQ(tree.knn_search({0.9f, 0.f, 0.f}, 8, ids, d), 3u);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_EQ(ids[2], 2u);
}

// Rows with NaN or infinite coordinates never appear in results, and they do not disturb the
// searches among the finite rows, whatever the query.
TEST(PointCloudKdTree, NonFiniteRowsChangeNoResult) {
    std::mt19937 rng(11);
    std::vector<Point3f> points = random_cloud(rng, 20000, 1.f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); i += 10) points[i].x = nan;
    for (std::size_t i = 5; i < points.size(); i += 97) points[i].z = -inf;
    points[3] = {inf, inf, inf};
    PointCloudKdTree tree(points);
    std::vector<Neighbour> out;
    for (uint32_t qi = 0; qi < points.size(); qi += 101) {
        const Point3f& q = points[qi];
        for (float r : {0.003f, 0.02f}) {
            tree.radius_search(q, r, out);
            EXPECT_EQ(sorted_by_id(out), brute_radius(points, q, r)) << "query " << qi;
        }
    }
    for (const Point3f& q : {Point3f{nan, 0.f, 0.f}, Point3f{0.f, inf, 0.f}}) {
        tree.radius_search(q, 1e30f, out);
        EXPECT_TRUE(out.empty());
    }
    uint32_t ids[8];
    float d[8];
    ASSERT_EQ(tree.knn_search({0.f, 0.f, 0.f}, 8, ids, d), 8u);
    for (uint32_t id : ids) EXPECT_TRUE(std::isfinite(points[id].x) && std::isfinite(points[id].z));
}

TEST(PointCloudKdTree, ApproximateSearchFindsASubset) {
    std::mt19937 rng(3);
    const std::vector<Point3f> points = random_cloud(rng, 3000, 1.f);
    PointCloudKdTree tree(points);
    std::vector<Neighbour> exact, approx;
    for (uint32_t qi = 0; qi < 100; ++qi) {
        tree.radius_search(points[qi], 0.05f, exact);
        tree.radius_search(points[qi], 0.05f, approx, 2.f);
        const auto e = sorted_by_id(exact), a = sorted_by_id(approx);
        EXPECT_TRUE(std::includes(e.begin(), e.end(), a.begin(), a.end()));
    }
}

// A search limited by an occupancy keeps the full search's order and misses none of the counted
// points, also while the visits stop counting points; without counted points it visits nothing,
// with all of them it is the full search.
TEST(TreeOccupancy, LimitedSearchesFollowTheFullSearch) {
    std::mt19937 rng(8);
    const std::vector<Point3f> points = random_cloud(rng, 5000, 1.f);
    const PointCloudKdTree tree(points);
    std::vector<uint8_t> counted(tree.size(), 0);
    TreeOccupancy occupied(tree);
    for (uint32_t k = 0; k < tree.size(); k += 3) {
        occupied.add(k);
        counted[k] = 1;
    }
    const auto full_search = [&](const Point3f& q) {
        std::vector<uint32_t> all;
        tree.visit_radius(q, 0.01f, [&](uint32_t k, float) { all.push_back(k); });
        return all;
    };
    for (uint32_t qi = 0; qi < points.size(); qi += 97) {
        const std::vector<uint32_t> all = full_search(points[qi]);
        std::vector<uint32_t> expected, visited;
        for (const uint32_t k : all) {
            if (counted[k] != 0) expected.push_back(k);
        }
        tree.visit_radius(points[qi], 0.01f, occupied, [&](uint32_t k, float) {
            EXPECT_NE(std::find(all.begin(), all.end(), k), all.end());
            if (counted[k] == 0) return;
            visited.push_back(k);
            counted[k] = 0;
            occupied.remove(k);
        });
        EXPECT_EQ(visited, expected);
    }
    for (uint32_t k = 0; k < tree.size(); ++k) {
        if (counted[k] != 0) occupied.remove(k);
    }
    for (uint32_t node = 0; node < tree.nodes().size(); ++node) {
        EXPECT_TRUE(occupied.empty_under(node));
    }
    tree.visit_radius(points[0], 1e30f, occupied, [](uint32_t, float) { FAIL(); });
    TreeOccupancy everything(tree);
    for (uint32_t k = 0; k < tree.size(); ++k) everything.add(k);
    std::vector<uint32_t> visited;
    tree.visit_radius(points[7], 0.01f, everything,
                      [&](uint32_t k, float) { visited.push_back(k); });
    EXPECT_EQ(visited, full_search(points[7]));
}

// Built on several threads, the tree is the one built on one: the same nodes and storage order,
// for clouds with copies and non-finite rows, and for clouds too small to split.
TEST(PointCloudKdTree, TheTreeIsTheSameOnAnyNumberOfThreads) {
    std::mt19937 rng(9);
    std::vector<Point3f> large = random_cloud(rng, 60000, 1.f);
    for (std::size_t i = 0; i < 3000; ++i) large[20000 + i] = large[i % 7];
    large[5].x = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<Point3f>& points :
         {large, random_cloud(rng, 7, 1.f), std::vector<Point3f>(500, Point3f{1.f, 2.f, 3.f})}) {
        const PointCloudKdTree one(points, 1);
        for (unsigned threads : {2u, 3u, 8u}) {
            const PointCloudKdTree several(points, threads);
            EXPECT_EQ(several.storage_ids(), one.storage_ids());
            ASSERT_EQ(several.nodes().size(), one.nodes().size());
            for (std::size_t i = 0; i < one.nodes().size(); ++i) {
                const PointCloudKdTree::Node &a = one.nodes()[i], &b = several.nodes()[i];
                EXPECT_TRUE(a.begin == b.begin && a.end == b.end && a.second == b.second &&
                            a.parent == b.parent && a.axis == b.axis && a.low == b.low &&
                            a.high == b.high)
                    << "node " << i << " on " << threads << " threads";
            }
            for (std::size_t k = 0; k < one.size(); ++k) {
                EXPECT_EQ(several.coincident().first(k), one.coincident().first(k));
            }
        }
    }
}

}  // namespace
}  // namespace vanto
