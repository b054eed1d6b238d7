/*
 * Tests index_regions, which maps point labels to dense region indices, and
 * compute_region_geometry and fit_region, which give each region its centroid, normal, eigenvalues
 * and planarity. One case compares against a population covariance solved in double precision with
 * Eigen. The others check degenerate inputs: a plane, a line, a single point, cube corners,
 * non-finite coordinates and an empty member list. geometry_of builds a cloud with only its points
 * set.
 */
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "brennic/region_geometry.hpp"
#include "brennic/region_index.hpp"

namespace vanto::brennic {
namespace {

std::vector<RegionGeometry> geometry_of(const std::vector<Point3f>& points,
                                        const std::vector<int32_t>& labels) {
    PointCloud cloud;
    cloud.points = points;
    return compute_region_geometry(cloud, index_regions(labels));
}

// The distinct non-negative labels, sorted, get indices 0, 1, 2 (3, 7, 100000). The negative
// labels -1 and -7 both map to -1, and an input with only negatives gives no regions.
TEST(RegionIndex, DenseIndicesInAscendingLabelOrder) {
    const RegionIndex regions = index_regions({7, 3, -1, 7, 100000, -7, 3});
    EXPECT_EQ(regions.labels, (std::vector<int32_t>{3, 7, 100000}));
    EXPECT_EQ(regions.of_point, (std::vector<int32_t>{1, 0, -1, 1, 2, -1, 0}));
    EXPECT_TRUE(index_regions({-1, -2}).labels.empty());
}

// All 500 points lie on z = 2, so the smallest eigenvalue is 0. The normal is checked up to its
// sign through fabs.
TEST(RegionGeometry, PlaneGivesItsNormalAndFullPlanarity) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<Point3f> points;
    for (int i = 0; i < 500; ++i) points.push_back({u(rng), u(rng), 2.f});
    const RegionGeometry g = geometry_of(points, std::vector<int32_t>(points.size(), 4))[0];
    EXPECT_EQ(g.label, 4);
    EXPECT_EQ(g.count, 500);
    EXPECT_TRUE(g.valid);
    EXPECT_NEAR(std::fabs(g.normal.z), 1.f, 1e-6f);
    EXPECT_NEAR(g.centroid.z, 2.f, 1e-6f);
    EXPECT_NEAR(g.eigenvalues[0], 0.f, 1e-6f);
    EXPECT_NEAR(g.planarity, 1.f, 1e-6f);
}

// The reference divides by N, not N - 1, and SelfAdjointEigenSolver returns its eigenvalues
// ascending. The normal is compared up to sign through the absolute dot product with the smallest
// eigenvector. Planarity is expected as 1 - λ0 / (λ0 + λ1 + λ2).
TEST(RegionGeometry, MatchesTheCovarianceComputedInDouble) {
    std::mt19937 rng(2);
    std::normal_distribution<float> g(0.f, 1.f);
    std::vector<Point3f> points;
    for (int i = 0; i < 300; ++i) points.push_back({3.f * g(rng), 2.f * g(rng), 0.5f * g(rng)});
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Point3f& p : points) mean += Eigen::Vector3d(p.x, p.y, p.z);
    mean /= points.size();
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const Point3f& p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - mean;
        cov += d * d.transpose();
    }
    cov /= points.size();
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> reference(cov);

    const RegionGeometry r = geometry_of(points, std::vector<int32_t>(points.size(), 0))[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.eigenvalues[k], reference.eigenvalues()[k], 1e-4);
    const Eigen::Vector3d e0 = reference.eigenvectors().col(0);
    EXPECT_NEAR(std::fabs(r.normal.x * e0.x() + r.normal.y * e0.y() + r.normal.z * e0.z()), 1.0,
                1e-5);
    const double sum = reference.eigenvalues().sum();
    EXPECT_NEAR(r.planarity, 1.0 - reference.eigenvalues()[0] / sum, 1e-5);
}

// Points along x = y in z = 0 leave two eigenvalues at zero, so the planarity is 1. The unit
// normal must be perpendicular to (1, 1, 0), which makes nx + ny = 0.
TEST(RegionGeometry, LineHasFullPlanarityAndAPerpendicularNormal) {
    std::vector<Point3f> points;
    for (int i = 0; i < 50; ++i) points.push_back({0.1f * i, 0.1f * i, 0.f});
    const RegionGeometry g = geometry_of(points, std::vector<int32_t>(points.size(), 0))[0];
    EXPECT_TRUE(g.valid);
    EXPECT_NEAR(g.planarity, 1.f, 1e-6f);
    EXPECT_NEAR(g.normal.x * g.normal.x + g.normal.y * g.normal.y + g.normal.z * g.normal.z, 1.f,
                1e-6f);
    EXPECT_NEAR(g.normal.x + g.normal.y, 0.f, 1e-5f);
}

// One point has zero covariance, and the test expects all eigenvalues 0, planarity 0 rather than 1
// - 0/0, and the normal (1, 0, 0).
TEST(RegionGeometry, SinglePointIsValidWithZeroPlanarity) {
    const RegionGeometry g = geometry_of({{1.f, 2.f, 3.f}}, {0})[0];
    EXPECT_TRUE(g.valid);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.centroid.y, 2.f);
    EXPECT_EQ(g.normal.x, 1.f);
    EXPECT_EQ(g.normal.y, 0.f);
    EXPECT_EQ(g.normal.z, 0.f);
    EXPECT_EQ(g.eigenvalues, (std::array<float, 3>{0.f, 0.f, 0.f}));
    EXPECT_EQ(g.planarity, 0.f);
}

// Each coordinate of the corners is 0 or 1 with variance 0.25 and no cross terms. So all three
// eigenvalues are 0.25 and the planarity is 1 - 0.25 / 0.75 = 2/3.
TEST(RegionGeometry, CubeCornersSpreadEvenly) {
    std::vector<Point3f> points;
    for (int i = 0; i < 8; ++i)
        points.push_back({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
    const RegionGeometry g = geometry_of(points, std::vector<int32_t>(8, 0))[0];
    EXPECT_NEAR(g.eigenvalues[0], 0.25f, 1e-6f);
    EXPECT_NEAR(g.eigenvalues[2], 0.25f, 1e-6f);
    EXPECT_NEAR(g.planarity, 2.f / 3.f, 1e-6f);
}

// Label 3 holds (1,0,0) and (2,0,0), giving centroid x 1.5. Label 7 holds (0,0,0) and (0,4,0),
// giving centroid y 2. The -1 point at (9,9,9) is in neither region.
TEST(RegionGeometry, RecordsInLabelOrderWithoutUnlabelledPoints) {
    const std::vector<Point3f> points = {{0, 0, 0}, {1, 0, 0}, {9, 9, 9}, {2, 0, 0}, {0, 4, 0}};
    const std::vector<RegionGeometry> table = geometry_of(points, {7, 3, -1, 3, 7});
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].label, 3);
    EXPECT_EQ(table[0].count, 2);
    EXPECT_EQ(table[0].centroid.x, 1.5f);
    EXPECT_EQ(table[1].label, 7);
    EXPECT_EQ(table[1].centroid.y, 2.f);
    EXPECT_EQ(table[1].centroid.z, 0.f);
}

// Region 0 has members 0, 1, 2 and 5, but member 1 has a NaN, leaving 3 members with centroid x (0
// + 1 + 3) / 3. Both members of region 1 hold an infinity.
TEST(RegionGeometry, NonFiniteMembersTakeNoPart) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Point3f> points = {{0, 0, 0},   {std::nanf(""), 0, 0}, {1, 0, 0},
                                         {0, inf, 0}, {0, 0, -inf},          {3, 0, 0}};
    const std::vector<RegionGeometry> table = geometry_of(points, {0, 0, 0, 1, 1, 0});
    EXPECT_TRUE(table[0].valid);
    EXPECT_EQ(table[0].count, 3);
    EXPECT_EQ(table[0].centroid.x, 4.f / 3.f);
    EXPECT_EQ(table[0].centroid.y, 0.f);
    // No member with a position: no plane.
    EXPECT_FALSE(table[1].valid);
    EXPECT_EQ(table[1].count, 0);
}

TEST(RegionGeometry, NoMembersKeepTheInitialRecord) {
    // An empty member list gives label 5 with count 0 and no plane, and the normal keeps a z of 1.
    const RegionGeometry g = fit_region(5, {{1.f, 1.f, 1.f}}, {});
    EXPECT_EQ(g.label, 5);
    EXPECT_EQ(g.count, 0);
    EXPECT_FALSE(g.valid);
    EXPECT_EQ(g.normal.z, 1.f);
}

}  // namespace
}  // namespace vanto::brennic
