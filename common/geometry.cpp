/*
 * Implements the geometry helpers declared in the header: the angle between normal lines, a
 * two-way plane agreement test, a 3x3 symmetric eigen-solve, and scatter sums about a query point
 * or about a centroid. The eigen-solve feeds scatter_normal, which takes the column of the
 * smallest eigenvalue as the normal.
 */
#include "common/geometry.hpp"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

namespace vanto {

float line_angle_deg(const Point3f& a, const Point3f& b) {
    // Rounding can push |a . b| of two unit vectors just above 1, where acos would give NaN; the
    // fabs makes n and -n give 0 degrees.
    const float cosine = std::min(std::fabs(dot(a, b)), 1.f);
    return std::acos(cosine) * 180.f / kPi;
}

bool planes_agree(const Point3f& ca, const Point3f& na, const Point3f& cb, const Point3f& nb,
                  float max_angle_deg, double max_distance) {
    if (line_angle_deg(na, nb) > max_angle_deg) return false;
    // Both directions are checked because, once the normals differ, cb's distance from plane a
    // need not equal ca's distance from plane b.
    return std::fabs(signed_plane_distance(cb, ca, na)) <= max_distance &&
           std::fabs(signed_plane_distance(ca, cb, nb)) <= max_distance;
}

SymmetricEigen solve_symmetric_3x3(const Eigen::Matrix3f& s) {
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> solver(s, Eigen::ComputeEigenvectors);
    SymmetricEigen result;
    result.values = solver.eigenvalues();
    result.vectors = solver.eigenvectors();
    result.ok = solver.info() == Eigen::Success;
    return result;
}

Eigen::Matrix3f point_scatter_matrix(const Point3f& q, const std::vector<Point3f>& points,
                                     const std::vector<Neighbour>& neighbours) {
    ScatterSum sum;
    for (const Neighbour& nb : neighbours) {
        const Point3f& p = points[nb.first];
        // Offsets are taken about q itself rather than a centroid, so the matrix is not a
        // covariance.
        sum.add(p.x - q.x, p.y - q.y, p.z - q.z);
    }
    return sum.matrix();
}

NeighbourhoodScatter neighbourhood_scatter(const PointCloudKdTree& tree, const Point3f& q,
                                           float radius_sq) {
    // The offsets q - p give the same products as p - q: a difference changes only its sign.
    return tree.fold_radius(q, radius_sq, NeighbourhoodScatter{},
                            [](NeighbourhoodScatter& around, const SearchHit& hit) {
                                around.sum.add(hit.dx, hit.dy, hit.dz);
                                ++around.count;
                            });
}

Point3f scatter_normal(const NeighbourhoodScatter& around) {
    if (around.count < 3) return {0.f, 0.f, 1.f};
    // The eigenvalues ascend, so column 0 is the direction of least spread.
    return column(solve_symmetric_3x3(around.sum.matrix()).vectors, 0);
}

CentroidScatter centroid_scatter(const std::vector<Point3f>& points,
                                 const std::vector<uint32_t>& ids) {
    CentroidScatter result;
    // This also avoids dividing by a zero count below.
    if (ids.empty()) return result;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (uint32_t id : ids) {
        sx += points[id].x;
        sy += points[id].y;
        sz += points[id].z;
    }
    const double n = static_cast<double>(ids.size());
    const Point3f c{static_cast<float>(sx / n), static_cast<float>(sy / n),
                    static_cast<float>(sz / n)};
    // Single-precision sums of millions of products drift by far more than a plane's noise: each
    // product of two floats is exact in double, and a double sum stays close over any region.
    BasicScatterSum<double> sum;
    for (uint32_t id : ids) {
        const Point3f& p = points[id];
        // The offsets are float differences from the rounded float centroid, widened to double
        // only when passed to add.
        sum.add(p.x - c.x, p.y - c.y, p.z - c.z);
    }
    result.centroid = c;
    result.scatter = sum.matrix();
    return result;
}

}  // namespace vanto
