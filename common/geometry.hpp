#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto {

/// Running sum of the outer products d d^T of 32-bit offsets d, kept as its six distinct entries.
struct ScatterSum {
    float xx = 0.f, xy = 0.f, xz = 0.f, yy = 0.f, yz = 0.f, zz = 0.f;

    void add(float dx, float dy, float dz) {
        xx += dx * dx;
        xy += dx * dy;
        xz += dx * dz;
        yy += dy * dy;
        yz += dy * dz;
        zz += dz * dz;
    }
    Eigen::Matrix3f matrix() const;
};

/// Eigen-decomposition of a symmetric 3x3 matrix: eigenvalues ascending, unit eigenvectors as the
/// columns of `vectors` in the same order, and whether the iterative solver converged.
struct SymmetricEigen {
    Eigen::Vector3f values = Eigen::Vector3f::Zero();
    Eigen::Matrix3f vectors = Eigen::Matrix3f::Identity();
    bool ok = true;
};

/// Solves S (only its lower triangle is read) by Householder tridiagonalisation and implicit
/// symmetric QR steps. The zero matrix gives eigenvalues (0,0,0) and the identity as vectors.
SymmetricEigen solve_symmetric_3x3(const Eigen::Matrix3f& s);

/// Scatter matrix sum (p - q)(p - q)^T over the neighbours p of q, taken about q itself and not
/// divided by their count; no neighbours give the zero matrix.
Eigen::Matrix3f point_scatter_matrix(const Point3f& q, const std::vector<Point3f>& points,
                                     const std::vector<Neighbor>& neighbours);

/// The scatter sum about `q` (as point_scatter_matrix) of the points whose squared distance to
/// it is below `radius`, added in the order the tree visits them, and how many they are; no
/// neighbours give the zero sum and a count of 0.
struct NeighbourhoodScatter {
    ScatterSum sum;
    std::size_t count = 0;
};
NeighbourhoodScatter neighbourhood_scatter(const PointCloudKdTree& tree, const Point3f& q,
                                           float radius);

/// Normal of point `i`: e0 of the scatter matrix of the points whose squared distance to it is
/// below `epsilon` (itself included), exactly as solved; (0,0,1) with fewer than 3 of them.
Point3f estimate_point_normal(const PointCloud& cloud, const PointCloudKdTree& tree, uint32_t i,
                              float epsilon);

/// Centroid of the points `ids` (per-axis sums in double, stored as float) and the scatter matrix
/// of their 32-bit offsets from it (not divided by the count). No ids give a zero centroid and
/// a zero matrix.
struct CentroidScatter {
    Point3f centroid;
    Eigen::Matrix3f scatter = Eigen::Matrix3f::Zero();
};
CentroidScatter centroid_scatter(const std::vector<Point3f>& points,
                                 const std::vector<uint32_t>& ids);

/// (p - c) . n in double precision: the signed distance of p from the plane through c with
/// normal n, not divided by |n|.
inline double signed_plane_distance(const Point3f& p, const Point3f& c, const Point3f& n) {
    return (double(p.x) - c.x) * n.x + (double(p.y) - c.y) * n.y + (double(p.z) - c.z) * n.z;
}

inline Point3f column(const Eigen::Matrix3f& m, int k) { return {m(0, k), m(1, k), m(2, k)}; }

}  // namespace vanto
