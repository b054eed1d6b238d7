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
        Box box;
        if (box_of(q, index, box)) scan_box(box, q, index, point_at, visit);
    }

    /// for_each for a query from a point of cell `centre` of the index, given `around`, the
    /// cells next to it (CellNeighbourhoods): when the query's box lies within one cell of
    /// `centre` on every axis, only those are scanned, without a lookup per cell.
    template <typename PointAt, typename Visit>
    void for_each_around(const Point3f& q, const VoxelHashIndex& index, uint32_t centre,
                         const uint32_t* around, const uint32_t* around_end,
                         const PointAt& point_at, Visit&& visit) const {
        Box box;
        if (!box_of(q, index, box)) return;
        const CellKey& c = index.key(centre);
        const bool near = box.lo.x >= c.x - 1 && box.lo.y >= c.y - 1 && box.lo.z >= c.z - 1 &&
                          box.hi.x <= c.x + 1 && box.hi.y <= c.y + 1 && box.hi.z <= c.z + 1;
        if (!near) {
            scan_box(box, q, index, point_at, visit);
            return;
        }
        for (const uint32_t* cell = around; cell != around_end; ++cell) {
            if (box.contains(index.key(*cell))) scan_cell(*cell, q, index, point_at, visit);
        }
    }

  private:
    /// The cells [lo, hi] that a query scans.
    struct Box {
        CellKey lo, hi;
        bool contains(const CellKey& k) const {
            return k.x >= lo.x && k.x <= hi.x && k.y >= lo.y && k.y <= hi.y && k.z >= lo.z &&
                   k.z <= hi.z;
        }
    };

    /// The box around `q`, from q -+ radius formed and scaled in double precision; false when
    /// the query can find nothing.
    bool box_of(const Point3f& q, const VoxelHashIndex& index, Box& box) const {
        if (!active_ || index.num_cells() == 0) return false;
        if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) return false;
        box.lo = {cell_coordinate((q.x - radius_) * inv_), cell_coordinate((q.y - radius_) * inv_),
                  cell_coordinate((q.z - radius_) * inv_)};
        box.hi = {cell_coordinate((q.x + radius_) * inv_), cell_coordinate((q.y + radius_) * inv_),
                  cell_coordinate((q.z + radius_) * inv_)};
        return true;
    }

    /// Scans the cells of `box` in lexicographic order: one lookup per cell of the box, or, for a
    /// box of more cells than the index holds, a walk over the index's own cells inside it.
    template <typename PointAt, typename Visit>
    void scan_box(const Box& box, const Point3f& q, const VoxelHashIndex& index,
                  const PointAt& point_at, Visit& visit) const {
        const CellKey &lo = box.lo, &hi = box.hi;
        if (box_cells(lo, hi) <= static_cast<double>(index.num_cells())) {
            for (int64_t x = lo.x; x <= hi.x; ++x) {
                for (int64_t y = lo.y; y <= hi.y; ++y) {
                    for (int64_t z = lo.z; z <= hi.z; ++z) {
                        const uint32_t cell = index.find({x, y, z});
                        if (cell != CellNumberTable::kNoCell)
                            scan_cell(cell, q, index, point_at, visit);
                    }
                }
            }
            return;
        }
        const auto cells = static_cast<uint32_t>(index.num_cells());
        for (uint32_t cell = index.lower_bound(lo); cell < cells; ++cell) {
            const CellKey& k = index.key(cell);
            if (k.x > hi.x) break;
            if (box.contains(k)) scan_cell(cell, q, index, point_at, visit);
        }
    }

    /// Visits the points of `cell` within the radius of `q`, in list order. The points are tested
    /// a batch at a time without a branch per point, which would be mispredicted for a good part
    /// of them, and the batch's hits are visited after.
    template <typename PointAt, typename Visit>
    void scan_cell(uint32_t cell, const Point3f& q, const VoxelHashIndex& index,
                   const PointAt& point_at, Visit& visit) const {
        constexpr uint32_t kBatch = 64;
        uint32_t hits[kBatch];
        const VoxelHashIndex::Span span = index.span(cell);
        for (uint32_t start = span.begin; start < span.end; start += kBatch) {
            const uint32_t end = span.end - start > kBatch ? start + kBatch : span.end;
            uint32_t count = 0;
            for (uint32_t e = start; e < end; ++e) {
                const Point3f p = point_at(e);
                const double dx = double{p.x} - q.x, dy = double{p.y} - q.y, dz = double{p.z} - q.z;
                hits[count] = e;
                count += (dx * dx + dy * dy) + dz * dz <= r2_;
            }
            for (uint32_t k = 0; k < count; ++k) visit(hits[k], point_at(hits[k]));
        }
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
