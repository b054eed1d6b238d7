/*
 * Tests the shared geometry helpers: the symmetric 3x3 eigen solver, scatter sums about a query
 * point or about a centroid, per-position normal estimation, plane agreement, unit vectors,
 * disjoint sets, clamps and cell keys. Most tests check a helper against an independent
 * computation, either with Eigen or with a plain loop. Some of those checks are bit for bit and
 * others are within a tolerance. The scatter and normal tests first build a PointCloudKdTree and
 * pass its search results or coincident groups to the helper under test. Random inputs come from
 * fixed seeds, so every run sees the same points.
 */
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/cell_key.hpp"
#include "common/clamps.hpp"
#include "common/disjoint_sets.hpp"
#include "common/geometry.hpp"
#include "common/normals_per_position.hpp"

namespace vanto {
namespace {

// A zero matrix has no preferred direction, yet the solver must still report success with zero
// eigenvalues and the x axis as column 0. Callers that read column 0 as a normal therefore get a
// defined vector.
TEST(SolveSymmetric, ZeroMatrixGivesZerosAndIdentity) {
    const SymmetricEigen e = solve_symmetric_3x3(Eigen::Matrix3f::Zero());
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.values, Eigen::Vector3f::Zero());
    EXPECT_EQ(column(e.vectors, 0).x, 1.f);
    EXPECT_EQ(column(e.vectors, 0).y, 0.f);
    EXPECT_EQ(column(e.vectors, 0).z, 0.f);
}

TEST(SolveSymmetric, AscendingUnitEigenpairs) {
    std::mt19937 rng(1);
    std::normal_distribution<float> g;
    for (int trial = 0; trial < 50; ++trial) {
        Eigen::Matrix3f a;
        for (int i = 0; i < 9; ++i) a.data()[i] = g(rng);
        // a·aᵀ is symmetric positive semidefinite, so its eigenvalues are real and nonnegative,
        // which is the input the solver expects.
        const Eigen::Matrix3f s = a * a.transpose();
        const SymmetricEigen e = solve_symmetric_3x3(s);
        ASSERT_TRUE(e.ok);
        EXPECT_LE(e.values[0], e.values[1]);
        EXPECT_LE(e.values[1], e.values[2]);
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector3f v = e.vectors.col(k);
            EXPECT_NEAR(v.norm(), 1.f, 1e-5f);
            // The residual is bounded relative to 1 + ‖s‖, so the tolerance grows with the scale
            // of each random product instead of failing on large matrices.
            EXPECT_LT((s * v - e.values[k] * v).norm(), 1e-4f * (1.f + s.norm()));
        }
    }
}

TEST(ScatterSum, MatchesTheOuterProductSum) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    const std::vector<Point3f> points = {{u(rng), u(rng), u(rng)},
                                         {u(rng), u(rng), u(rng)},
                                         {u(rng), u(rng), u(rng)},
                                         {u(rng), u(rng), u(rng)}};
    const Point3f q{0.1f, -0.2f, 0.3f};
    // Only the index member of each Neighbour is read here. Point 2 is left out to show that only
    // listed neighbours enter the sum.
    std::vector<Neighbour> nbs = {{0u, 0.f}, {1u, 0.f}, {3u, 0.f}};
    Eigen::Matrix3f expected = Eigen::Matrix3f::Zero();
    for (const Neighbour& nb : nbs) {
        const Point3f& p = points[nb.first];
        const Eigen::Vector3f d(p.x - q.x, p.y - q.y, p.z - q.z);
        expected += d * d.transpose();
    }
    EXPECT_TRUE(point_scatter_matrix(q, points, nbs).isApprox(expected, 1e-6f));
    // An empty neighbour list must give an exact zero matrix, not an uninitialised one.
    EXPECT_EQ(point_scatter_matrix(q, points, {}), Eigen::Matrix3f::Zero());
}

// The scatter of a visited neighbourhood is, bit for bit, that of the search result it visits.
TEST(ScatterSum, NeighbourhoodScatterEqualsTheScatterOfTheSearch) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<Point3f> points(3000);
    for (Point3f& p : points) p = {u(rng), u(rng), u(rng)};
    // The comparisons below use exact equality, so neighbourhood_scatter must add the same points
    // in the same order as radius_search returns them; any other order would round differently.
    const PointCloudKdTree tree(points);
    std::vector<Neighbour> found;
    for (uint32_t i = 0; i < points.size(); i += 29) {
        tree.radius_search(points[i], 0.04f, found);
        const NeighbourhoodScatter visited = neighbourhood_scatter(tree, points[i], 0.04f);
        EXPECT_EQ(visited.count, found.size());
        EXPECT_EQ(visited.sum.matrix(), point_scatter_matrix(points[i], points, found));
    }
    // (5, 5, 5) lies far outside the cube [-1, 1)^3 of the cloud, so nothing is within the radius.
    const NeighbourhoodScatter none = neighbourhood_scatter(tree, {5.f, 5.f, 5.f}, 0.04f);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.sum.matrix(), Eigen::Matrix3f::Zero());
}

TEST(PointNormal, NeedsThreeNeighboursAndFindsThePlane) {
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.f}, {0.1f, 0.f, 0.f}, {5.f, 5.f, 5.f}};
    {
        PointCloudKdTree tree(cloud.points);
        // At this radius point 0 has too few neighbours, and the fallback normal must be exactly
        // (0, 0, 1).
        const Point3f n = scatter_normal(neighbourhood_scatter(tree, cloud.points[0], 0.03f));
        EXPECT_EQ(n.x, 0.f);
        EXPECT_EQ(n.y, 0.f);
        EXPECT_EQ(n.z, 1.f);
    }
    // On the plane z = 0, three neighbours or more give (0, 0, +-1).
    cloud.points = {{0.f, 0.f, 0.f}, {0.1f, 0.f, 0.f}, {0.f, 0.1f, 0.f}, {0.07f, 0.05f, 0.f}};
    PointCloudKdTree tree(cloud.points);
    const Point3f n = scatter_normal(neighbourhood_scatter(tree, cloud.points[0], 0.03f));
    EXPECT_NEAR(n.x, 0.f, 1e-6f);
    EXPECT_NEAR(n.y, 0.f, 1e-6f);
    // The sign of an eigenvector is not fixed, so only |z| is checked.
    EXPECT_NEAR(std::fabs(n.z), 1.f, 1e-6f);
}

// The rule runs once per position; the later points there take the first's normal when the
// rule set it and keep their own when it did not, whatever order the entries come in.
TEST(NormalsPerPosition, LaterEntriesTakeOverOnlyASetNormal) {
    // Three points at the origin (enough neighbours for the rule), two at (5, 5, 5) (too few).
    const std::vector<Point3f> points{
        {0.f, 0.f, 0.f}, {5.f, 5.f, 5.f}, {0.f, 0.f, 0.f}, {5.f, 5.f, 5.f}, {-0.f, 0.f, 0.f}};
    const PointCloudKdTree tree(points);
    // This runs both with the tree's storage order and its own coincident groups, and with a
    // reversed id list whose groups are built from that list; the outcome must not depend on which
    // entry of a position comes first.
    for (const bool storage_order : {true, false}) {
        const std::vector<uint32_t> ids =
            storage_order ? tree.storage_ids() : std::vector<uint32_t>{4, 3, 2, 1, 0};
        const CoincidentGroups groups =
            storage_order ? tree.coincident() : CoincidentGroups(tree, points, ids);
        std::vector<Point3f> normals(points.size());
        // Each normal is seeded with x equal to its index, so an entry the rule never set stays
        // recognisable.
        for (std::size_t i = 0; i < points.size(); ++i) normals[i] = {float(i), 0.f, 0.f};
        int calls = 0;
        estimate_normals_per_position(
            tree, points, ids, groups, 0.01f,
            [&](std::size_t k) -> Point3f& { return normals[ids[k]]; },
            [&](const NeighbourhoodScatter& around, Point3f& normal) {
                // There are two distinct positions, the origin (including -0.f) and (5, 5, 5), so
                // the rule must run exactly twice.
                ++calls;
                // Returning false leaves the normals at that position as they were.
                if (around.count < 3) return false;
                normal = {0.f, 0.f, float(around.count)};
                return true;
            });
        EXPECT_EQ(calls, 2);
        // All three origin points take the first's normal, whose z is the neighbour count 3.
        for (uint32_t i : {0u, 2u, 4u}) EXPECT_EQ(normals[i].z, 3.f) << i;
        for (uint32_t i : {1u, 3u}) EXPECT_EQ(normals[i].x, float(i)) << i;
    }
}

TEST(CentroidScatter, TiltedPlaneGivesItsNormal) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    const Eigen::Vector3f normal = Eigen::Vector3f(1.f, 2.f, 2.f).normalized();
    // a and b span the plane orthogonal to the normal, so each point below lies on that plane up
    // to float rounding.
    const Eigen::Vector3f a = normal.unitOrthogonal(), b = normal.cross(a);
    std::vector<Point3f> points;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 500; ++i) {
        const Eigen::Vector3f p = Eigen::Vector3f(3.f, -1.f, 2.f) + u(rng) * a + u(rng) * b;
        points.push_back({p.x(), p.y(), p.z()});
        ids.push_back(i);
    }
    const CentroidScatter fit = centroid_scatter(points, ids);
    const Point3f e0 = column(solve_symmetric_3x3(fit.scatter.cast<float>()).vectors, 0);
    // A |dot| near 1 accepts either sign of the eigenvector.
    EXPECT_NEAR(std::fabs(e0.x * normal.x() + e0.y * normal.y() + e0.z * normal.z()), 1.f, 1e-5f);
    for (const Point3f& p : points) {
        EXPECT_NEAR(signed_plane_distance(p, fit.centroid, e0), 0.0, 1e-5);
    }
    // An empty id list must give a zero centroid and a zero scatter rather than dividing by zero.
    const CentroidScatter none = centroid_scatter(points, {});
    EXPECT_EQ(none.centroid.x, 0.f);
    EXPECT_TRUE(none.scatter.isZero());
}

// 390,625 points 1.6 apart on the plane z = 0.3x + 0.2y over 1000 x 1000, with noise 0.001: the
// fit leaves no point farther from its plane than 3x the farthest of a double-precision fit.
TEST(CentroidScatter, ATileOfAPlaneFitsAsWellAsInDouble) {
    std::mt19937 rng(34);
    std::normal_distribution<double> noise(0.0, 0.001);
    std::vector<Point3f> points;
    for (int i = 0; i < 625; ++i) {
        for (int j = 0; j < 625; ++j) {
            const double x = (i + 0.5) * 1.6, y = (j + 0.5) * 1.6;
            // Coordinates reach about 1000 and z about 500, while the noise is 0.001. Float sums
            // over these coordinates lose much of the precision the fit needs, which is what this
            // test stresses.
            points.push_back({float(x), float(y), float(0.3 * x + 0.2 * y + noise(rng))});
        }
    }
    std::vector<uint32_t> ids(points.size());
    for (uint32_t i = 0; i < ids.size(); ++i) ids[i] = i;

    // The reference is a two-pass fit in double: the mean is computed first, and the scatter is
    // then taken about that mean.
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Point3f& p : points) mean += Eigen::Vector3d(p.x, p.y, p.z);
    mean /= double(points.size());
    Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
    for (const Point3f& p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - mean;
        s += d * d.transpose();
    }
    // SelfAdjointEigenSolver sorts eigenvalues ascending, so column 0 is the direction of least
    // spread, the plane normal.
    const Eigen::Vector3d n =
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(s).eigenvectors().col(0);
    double reference = 0.0;
    for (const Point3f& p : points) {
        reference = std::max(reference, std::fabs((Eigen::Vector3d(p.x, p.y, p.z) - mean).dot(n)));
    }

    const CentroidScatter fit = centroid_scatter(points, ids);
    const Point3f e0 = column(solve_symmetric_3x3(fit.scatter.cast<float>()).vectors, 0);
    double farthest = 0.0;
    for (const Point3f& p : points) {
        farthest = std::max(farthest, std::fabs(signed_plane_distance(p, fit.centroid, e0)));
    }
    // The float fit may be up to three times worse than the double reference, but no more.
    EXPECT_LE(farthest, 3.0 * reference);
}

TEST(UnitVector, DividesByTheLengthOrRefuses) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Point3f out{7.f, 7.f, 7.f};
    // (3, 0, 4) has length 5, so it maps to (0.6, 0, 0.8).
    ASSERT_TRUE(unit_vector({3.f, 0.f, 4.f}, out));
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    for (const Point3f v : {Point3f{0.f, 0.f, 0.f}, Point3f{nan, 1.f, 0.f}, Point3f{inf, 0.f, 0.f},
                            Point3f{1e-9f, 0.f, 0.f}}) {
        Point3f kept{7.f, 7.f, 7.f};
        // Zero, NaN, infinite and below-minimum lengths are each refused, and out is left at its
        // old value.
        EXPECT_EQ(unit_vector(v, kept, 1e-8f), false);
        EXPECT_EQ(kept.x, 7.f);
    }
    EXPECT_TRUE(unit_vector({1e-9f, 0.f, 0.f}, out));  // no least length by default
}

TEST(PlanesAgree, AngleAsLinesAndBothCentroidDistances) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Point3f up{0.f, 0.f, 1.f}, down{0.f, 0.f, -1.f};
    const float c3 = std::cos(3.f * kPi / 180.f), s3 = std::sin(3.f * kPi / 180.f);
    const Point3f tilted{s3, 0.f, c3};
    EXPECT_NEAR(line_angle_deg(up, tilted), 3.f, 1e-3f);
    // Normals are compared as lines, so opposite directions are 0 degrees apart.
    EXPECT_EQ(line_angle_deg(up, down), 0.f);
    EXPECT_TRUE(std::isnan(line_angle_deg(up, {nan, 0.f, 1.f})));

    const Point3f origin{0.f, 0.f, 0.f}, above{1.f, 0.f, 0.02f};
    // above lies 0.02 from the plane through the origin, which is within the 0.03 distance limit,
    // and the opposite normals count as parallel.
    EXPECT_TRUE(planes_agree(origin, up, above, down, 5.f, 0.03));  // opposite normals
    EXPECT_FALSE(planes_agree(origin, up, above, up, 5.f, 0.01));   // too far from the plane
    EXPECT_TRUE(planes_agree(origin, up, origin, tilted, 5.f, 0.03));
    // A 3 degree tilt exceeds a 2 degree limit.
    EXPECT_FALSE(planes_agree(origin, up, origin, tilted, 2.f, 0.03));
    EXPECT_TRUE(planes_agree(origin, up, origin, tilted, nan, 0.03));  // a NaN limit passes
    // A NaN centroid distance must fail.
    EXPECT_FALSE(planes_agree(origin, up, {nan, 0.f, 0.f}, up, 5.f, 0.03));
}

// Trace: unite(3, 1) is a tie, so 3 becomes root with rank 1. unite(0, 1) keeps 3 as root because
// its rank 1 beats rank 0. unite(4, 2) makes 4 root with rank 1. unite(2, 0) meets roots 4 and 3
// at equal rank, so 4 wins and rises to rank 2.
TEST(DisjointSets, FirstArgumentWinsTiesAndRanksGrow) {
    DisjointSets sets(5);
    sets.unite_by_rank(3, 1);
    EXPECT_EQ(sets.find_root(1), 3);
    EXPECT_EQ(sets.rank(3), 1);
    sets.unite_by_rank(3, 1);  // same pair again changes nothing
    EXPECT_EQ(sets.rank(3), 1);
    sets.unite_by_rank(0, 1);  // rank 0 against rank 1: the higher rank stays root
    EXPECT_EQ(sets.find_root(0), 3);
    EXPECT_EQ(sets.rank(3), 1);
    sets.unite_by_rank(4, 2);
    sets.unite_by_rank(2, 0);  // equal ranks: the root of the first argument's set wins
    EXPECT_EQ(sets.find_root(3), 4);
    EXPECT_EQ(sets.rank(4), 2);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sets.find_root(i), 4);
}

TEST(Clamps, OneSidedTurnsNanIntoTheBoundTwoSidedKeepsIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(at_least(nan, 1e-6f), 1e-6f);
    EXPECT_EQ(at_least(1e-6f, 1e-6f), 1e-6f);
    // at_least also works on unsigned integers.
    EXPECT_EQ(at_least(2u, 3u), 3u);
    // Two-sided clamping lets NaN through unchanged.
    EXPECT_TRUE(std::isnan(clamped(nan, 0.f, 1.f)));
    EXPECT_EQ(clamped(-1.f, 0.f, 1.f), 0.f);
    EXPECT_EQ(clamped(2.f, 0.f, 1.f), 1.f);
}

TEST(CellKey, HashValuesAndSaturatingCells) {
    // These exact values pin the hash, so any change to it fails the test.
    EXPECT_EQ(CellKeyHash::hash32({0, 0, 0}), 1632723021u);
    EXPECT_EQ(CellKeyHash::hash32({3, -1, 4}), 1694891141u);
    EXPECT_EQ(CellKeyHash::hash32({1, 1, 1}), 3205469767u);
    // Coordinates round down, so -0.5 falls in cell -1.
    EXPECT_EQ(cell_coordinate(-0.5), -1);
    EXPECT_EQ(cell_coordinate(2.0), 2);
    // NaN maps to cell 0, and infinities and huge values saturate at ±kMaxCellCoordinate instead
    // of overflowing.
    EXPECT_EQ(cell_coordinate(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(cell_coordinate(std::numeric_limits<double>::infinity()), kMaxCellCoordinate);
    EXPECT_EQ(cell_coordinate(-1e300), -kMaxCellCoordinate);
}

}  // namespace
}  // namespace vanto
