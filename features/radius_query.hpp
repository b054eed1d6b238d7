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
    /// A query of `index`, whose cells have size `voxel_size` (read only for being positive).
    // The boxes are cut at the index's own inverse cell size: 1 / voxel_size differs from it by a
    // rounding, which far from the origin moves the two grids whole cells apart.
    RadiusQuery(float radius, float voxel_size, const VoxelHashIndex& index)
        : radius_(radius),
          r2_(radius * radius),
          inv_(static_cast<double>(index.inv_s())),
          active_(radius > 0.f && voxel_size > 0.f) {}

    /// Calls `visit(entry, p)` for every point found around `q`, in the order above. `entry` is
    /// the point's position in `index.ids()` and `point_at(entry)` must give its coordinates p.
    template <typename PointAt, typename Visit>
    void for_each(const Point3f& q, const VoxelHashIndex& index, const PointAt& point_at,
                  Visit&& visit) const {
        for_each_cell(q, index, [&](uint32_t cell) { scan_cell(cell, q, index, point_at, visit); });
    }

    /// Calls `visit_cell(cell)` for every cell of the index that for_each scans around `q`, in
    /// its order.
    template <typename VisitCell>
    void for_each_cell(const Point3f& q, const VoxelHashIndex& index,
                       const VisitCell& visit_cell) const {
        Box box;
        if (box_of(q, index, box)) scan_box(box, index, visit_cell);
    }

    /// Calls `visit(entry, p)` for every point of cell `cell` within the radius of `q`, in list
    /// order; `point_at` as for for_each.
    template <typename PointAt, typename Visit>
    void scan_cell(uint32_t cell, const Point3f& q, const VoxelHashIndex& index,
                   const PointAt& point_at, Visit& visit) const {
        const VoxelHashIndex::Span span = index.span(cell);
        scan_run(span.begin, span.end, q, point_at, visit);
    }

    /// The points of the cells next to one cell, one cell after the other, with their entries:
    /// what the queries from that cell whose box holds all those cells scan, as one run.
    struct NearPoints {
        uint32_t centre = CellNumberTable::kNoCell;  // the cell they are gathered for
        std::vector<Point3f> points;
        std::vector<uint32_t> entries;
    };

    /// for_each for a query from a point of cell `centre` of the index, given `around`, the
    /// cells next to it (CellNeighbourhoods): when the query's box lies within one cell of
    /// `centre` on every axis, only those are scanned, without a lookup per cell; when it spans
    /// exactly those three cells on every axis, as it does for most queries of a radius of the
    /// cell size, their points are scanned as one run from `near`, gathered there first unless
    /// they were for the last query.
    template <typename PointAt, typename Visit>
    void for_each_around(const Point3f& q, const VoxelHashIndex& index, uint32_t centre,
                         const uint32_t* around, const uint32_t* around_end,
                         const PointAt& point_at, NearPoints& near, Visit&& visit) const {
        Box box;
        if (!box_of(q, index, box)) return;
        const CellKey& c = index.key(centre);
        const CellKey first{c.x - 1, c.y - 1, c.z - 1}, last{c.x + 1, c.y + 1, c.z + 1};
        if (box.lo == first && box.hi == last) {
            if (near.centre != centre) gather(index, centre, around, around_end, point_at, near);
            const auto near_visit = [&](uint32_t k, const Point3f& p) {
                visit(near.entries[k], p);
            };
            scan_run(
                0, static_cast<uint32_t>(near.points.size()), q,
                [&](uint32_t k) { return near.points[k]; }, near_visit);
            return;
        }
        const bool inside = box.lo.x >= first.x && box.lo.y >= first.y && box.lo.z >= first.z &&
                            box.hi.x <= last.x && box.hi.y <= last.y && box.hi.z <= last.z;
        if (!inside) {
            scan_box(box, index,
                     [&](uint32_t cell) { scan_cell(cell, q, index, point_at, visit); });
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

    /// The box around `q`, from q -+ radius formed and scaled in double precision by the index's
    /// inverse cell size, as cell_of scales a point; false when the query can find nothing.
    bool box_of(const Point3f& q, const VoxelHashIndex& index, Box& box) const {
        if (!active_ || index.num_cells() == 0) return false;
        if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) return false;
        box.lo = {cell_coordinate((q.x - radius_) * inv_), cell_coordinate((q.y - radius_) * inv_),
                  cell_coordinate((q.z - radius_) * inv_)};
        box.hi = {cell_coordinate((q.x + radius_) * inv_), cell_coordinate((q.y + radius_) * inv_),
                  cell_coordinate((q.z + radius_) * inv_)};
        return true;
    }

    /// Calls `visit_cell(cell)` for the index's cells in `box` in lexicographic order: one lookup
    /// per cell of the box, or, for a box of more cells than the index holds, a walk over the
    /// index's own cells inside it.
    template <typename VisitCell>
    static void scan_box(const Box& box, const VoxelHashIndex& index, const VisitCell& visit_cell) {
        const CellKey &lo = box.lo, &hi = box.hi;
        if (box_cells(lo, hi) <= static_cast<double>(index.num_cells())) {
            for (int64_t x = lo.x; x <= hi.x; ++x) {
                for (int64_t y = lo.y; y <= hi.y; ++y) {
                    for (int64_t z = lo.z; z <= hi.z; ++z) {
                        const uint32_t cell = index.find({x, y, z});
                        if (cell != CellNumberTable::kNoCell) visit_cell(cell);
                    }
                }
            }
            return;
        }
        const auto cells = static_cast<uint32_t>(index.num_cells());
        for (uint32_t cell = index.lower_bound(lo); cell < cells; ++cell) {
            const CellKey& k = index.key(cell);
            if (k.x > hi.x) break;
            if (box.contains(k)) visit_cell(cell);
        }
    }

    /// Gathers into `near` the points of the cells `around` cell `centre`.
    template <typename PointAt>
    static void gather(const VoxelHashIndex& index, uint32_t centre, const uint32_t* around,
                       const uint32_t* around_end, const PointAt& point_at, NearPoints& near) {
        near.centre = centre;
        near.points.clear();
        near.entries.clear();
        for (const uint32_t* cell = around; cell != around_end; ++cell) {
            const VoxelHashIndex::Span span = index.span(*cell);
            for (uint32_t e = span.begin; e < span.end; ++e) {
                near.points.push_back(point_at(e));
                near.entries.push_back(e);
            }
        }
    }

    /// Visits the points `point_at(e)` for e in [begin, end) within the radius of `q`, in
    /// ascending e. The points are tested a batch at a time without a branch per point, which
    /// would be mispredicted for a good part of them, and the batch's hits are visited after.
    template <typename PointAt, typename Visit>
    void scan_run(uint32_t begin, uint32_t end_of_run, const Point3f& q, const PointAt& point_at,
                  Visit& visit) const {
        constexpr uint32_t kBatch = 64;
        uint32_t hits[kBatch];
        for (uint32_t start = begin; start < end_of_run; start += kBatch) {
            const uint32_t end = end_of_run - start > kBatch ? start + kBatch : end_of_run;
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
/// index.num_points() of them). Empty in every case where RadiusQuery finds nothing. Throws
/// (VoxelHashIndex::check_entry_point) when a row of a scanned cell's entry lies outside it.
std::vector<uint32_t> radius_neighbors(float radius, float qx, float qy, float qz, float voxel_size,
                                       const VoxelHashIndex& index, const float* rows);

}  // namespace vanto::features
