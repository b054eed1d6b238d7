#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cell_key.hpp"
#include "common/point_cloud.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// A radius query over a VoxelHashIndex whose cells have size `voxel_size`: the points whose
/// squared distance to the query point is at most radius x radius rounded to a float. It visits
/// the cells of the query sphere's bounding box in lexicographic order (x outermost) and, within a
/// cell, the points in ascending id order. A radius or voxel size that is not positive or is NaN,
/// a query point with a NaN coordinate, or an index without cells finds nothing.
class RadiusQuery {
public:
    RadiusQuery(float radius, float voxel_size)
        : radius_(radius),
          r2_(radius * radius),
          inv_(1.0 / static_cast<double>(voxel_size)),
          active_(radius > 0.f && voxel_size > 0.f) {}

    /// Calls `visit(entry, p)` for every point found around `q`, in the order above. `entry` is
    /// the point's position in `index.ids()` and `point_at(entry)` must give its coordinates p.
    template <typename PointAt, typename Visit>
    void for_each(const Point3f& q, const VoxelHashIndex& index, const PointAt& point_at,
                  Visit&& visit) const {
        if (!active_ || index.num_cells() == 0) return;
        if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) return;
        const CellKey lo = corner(q, -radius_);
        const CellKey hi = corner(q, radius_);
        const auto scan = [&](uint32_t cell) {
            const VoxelHashIndex::Span span = index.span(cell);
            for (uint32_t e = span.begin; e < span.end; ++e) {
                const Point3f p = point_at(e);
                const double dx = double{p.x} - q.x, dy = double{p.y} - q.y, dz = double{p.z} - q.z;
                if ((dx * dx + dy * dy) + dz * dz <= r2_) visit(e, p);
            }
        };
        if (box_cells(lo, hi) <= static_cast<double>(index.num_cells())) {
            for (int64_t x = lo.x; x <= hi.x; ++x) {
                for (int64_t y = lo.y; y <= hi.y; ++y) {
                    for (int64_t z = lo.z; z <= hi.z; ++z) {
                        const uint32_t cell = index.find({x, y, z});
                        if (cell != CellTable::kNoCell) scan(cell);
                    }
                }
            }
            return;
        }
        // A box with more cells than the index holds: walk the index's own cells inside it, which
        // are numbered in the same lexicographic order.
        const auto cells = static_cast<uint32_t>(index.num_cells());
        for (uint32_t cell = index.lower_bound(lo); cell < cells; ++cell) {
            const CellKey& k = index.key(cell);
            if (k.x > hi.x) break;
            if (k.y >= lo.y && k.y <= hi.y && k.z >= lo.z && k.z <= hi.z) scan(cell);
        }
    }

private:
    /// Cell of q + offset on every axis, the sum and the product formed in double precision.
    CellKey corner(const Point3f& q, double offset) const {
        return {cell_coordinate((q.x + offset) * inv_), cell_coordinate((q.y + offset) * inv_),
                cell_coordinate((q.z + offset) * inv_)};
    }

    /// Number of cells in the box [lo, hi], in double precision (the spans may exceed 2^63).
    static double box_cells(const CellKey& lo, const CellKey& hi) {
        const auto span = [](int64_t a, int64_t b) {
            return b < a ? 0.0 : static_cast<double>(b) - static_cast<double>(a) + 1.0;
        };
        return span(lo.x, hi.x) * span(lo.y, hi.y) * span(lo.z, hi.z);
    }

    double radius_;
    double r2_;
    double inv_;
    bool active_;
};

/// Ids of the points of `index` within `radius` of (qx, qy, qz), in the order of RadiusQuery;
/// `rows` holds the packed x, y, z rows that the index was built from (at least
/// index.num_points() of them). Empty in every case where RadiusQuery finds nothing.
std::vector<uint32_t> radius_neighbors(float radius, float qx, float qy, float qz, float voxel_size,
                                       const VoxelHashIndex& index, const float* rows);

}  // namespace vanto::features
