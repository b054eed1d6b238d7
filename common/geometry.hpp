#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto {

/// pi as a 32-bit float: the value of every conversion between degrees and radians.
inline constexpr float kPi = 3.1415927f;

/// a . b in single precision, summed x, y, z in that order.
inline float dot(const Point3f& a, const Point3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

/// Writes v / |v| into `out` and returns true, |v| being the single-precision square root of
/// dot(v, v); returns false and leaves `out` as it was when |v| is 0, below `min_length`, or not
/// finite (v has a NaN or infinite part).
inline bool unit_vector(const Point3f& v, Point3f& out, float min_length = 0.f) {
    const float length = std::sqrt(dot(v, v));
    if (!(length >= min_length) || length == 0.f || !std::isfinite(length)) return false;
    out = {v.x / length, v.y / length, v.z / length};
    return true;
}

/// The angle in degrees between the lines of the unit normals a and b, so that n and -n are
/// parallel: acos(min(|a . b|, 1)) x 180 / pi in single precision; NaN when a part is NaN.
float line_angle_deg(const Point3f& a, const Point3f& b);

/// Whether two planes, each given by a point c on it and a unit normal n, agree: their normals are
/// at most `max_angle_deg` apart as lines (a NaN angle or limit passes this test) and each point
/// lies within `max_distance` of the other plane, in double precision (a NaN distance fails).
bool planes_agree(const Point3f& ca, const Point3f& na, const Point3f& cb, const Point3f& nb,
                  float max_angle_deg, double max_distance);

/// Running sum of the outer products d d^T of offsets d, kept as its six distinct entries in `T`:
/// float for a neighbourhood taken about its own point, double for the many points of a plane.
template <class T>
struct BasicScatterSum {
    T xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;

    void add(T dx, T dy, T dz) {
        xx += dx * dx;
        xy += dx * dy;
        xz += dx * dz;
        yy += dy * dy;
        yz += dy * dz;
        zz += dz * dz;
    }
    Eigen::Matrix<T, 3, 3> matrix() const {
        Eigen::Matrix<T, 3, 3> s;
        s << xx, xy, xz, xy, yy, yz, xz, yz, zz;
        return s;
    }
};
using ScatterSum = BasicScatterSum<float>;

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
                                     const std::vector<Neighbour>& neighbours);

/// The scatter sum about `q` (as point_scatter_matrix) of the points whose squared distance to
/// it is below `radius_sq`, added in the order the tree visits them, and how many they are; no
/// neighbours give the zero sum and a count of 0.
struct NeighbourhoodScatter {
    ScatterSum sum;
    std::size_t count = 0;
};
NeighbourhoodScatter neighbourhood_scatter(const PointCloudKdTree& tree, const Point3f& q,
                                           float radius_sq);

/// The normal of a point from its neighbourhood scatter: e0 of the scatter matrix, exactly as
/// solved (not normalised again); (0,0,1) when fewer than 3 points were added.
Point3f scatter_normal(const NeighbourhoodScatter& around);

/// Centroid of the points `ids` (per-axis sums in double, stored as float) and the scatter matrix
/// of their 32-bit offsets from it, summed in double (not divided by the count). No ids give a
/// zero centroid and a zero matrix.
struct CentroidScatter {
    Point3f centroid;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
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
