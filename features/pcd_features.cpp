#include "features/pcd_features.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/geometry.hpp"
#include "common/point_cloud.hpp"
#include "common/thread_team.hpp"
#include "features/bitwise_coincident_groups.hpp"
#include "features/cell_neighbourhoods.hpp"
#include "features/point_team.hpp"
#include "features/radius_query.hpp"

namespace vanto::features {
namespace {

Point3f row_point(const float* rows, uint32_t i) {
    const float* p = rows + 3 * std::size_t{i};
    return {p[0], p[1], p[2]};
}

/// Entries that a member of the gathering team copies at a time.
constexpr std::size_t kGatherBlock = std::size_t{1} << 16;

/// The indexed points in entry order, cell after cell, so that a neighbourhood's points lie
/// together in memory. Gathered by a team of up to `threads`, each member copying contiguous
/// parts.
std::vector<Point3f> gather_cell_points(const float* rows, const VoxelHashIndex& index,
                                        unsigned threads) {
    const std::vector<uint32_t>& ids = index.ids();
    std::vector<Point3f> points(ids.size());
    for_each_block(ids.size(), kGatherBlock, threads,
                   [&](unsigned, std::size_t begin, std::size_t end) {
                       for (std::size_t e = begin; e < end; ++e)
                           points[e] = row_point(rows, ids[e]);
                   });
    return points;
}

/// No earlier point of the same position whose features were computed.
constexpr uint32_t kNoPoint = CellNumberTable::kNoCell;

/// Calls f(i, p, cell, same_as) for the point i of every position of `block`, with p its point
/// and its cell: the positions below the index's number of points stand for its entries, cell
/// after cell, so that a member takes whole neighbourhoods and consecutive queries share them;
/// those from there on are the ids beyond the index, with cell CellNumberTable::kNoCell.
/// `same_as` is an earlier id of the block and the cell at bit for bit the same position for
/// which f returned true (it then computed the features i has too), or kNoPoint.
template <typename F>
void visit_block_by_cell(const float* rows, const VoxelHashIndex& index,
                         const std::vector<Point3f>& cell_points, PointBlock block, const F& f) {
    const std::vector<uint32_t>& ids = index.ids();
    const auto indexed = static_cast<uint32_t>(index.num_points());
    const uint32_t end = std::min(block.end, indexed);
    if (block.begin < end) {
        BitwiseCoincidentGroups coincident;
        std::vector<uint32_t> computed;  // per group of coincident points, its computed id
        const auto cells = static_cast<uint32_t>(index.num_cells());
        for (uint32_t cell = index.cell_of_entry(block.begin);
             cell < cells && index.span(cell).begin < end; ++cell) {
            const VoxelHashIndex::Span span = index.span(cell);
            const uint32_t lo = std::max(span.begin, block.begin);
            const uint32_t count = std::min(span.end, end) - lo;
            const Point3f* points = cell_points.data() + lo;
            coincident.group(points, count);
            computed.assign(count, kNoPoint);
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t i = ids[lo + k];
                uint32_t& group = computed[coincident.first(k)];
                if (f(i, points[k], cell, group) && group == kNoPoint) group = i;
            }
        }
    }
    for (uint32_t i = std::max(block.begin, indexed); i < block.end; ++i) {
        f(i, row_point(rows, i), CellNumberTable::kNoCell, kNoPoint);
    }
}

/// The kernel of pcd_features: the sum over the neighbours q of the point p, added one by one,
/// of (q - p)(q - p)^T, unnormalised, and the PointFeatures made of it. No neighbours give
/// eigenvalues (0, 0, 0) and normal (1, 0, 0).
struct NeighbourhoodSum {
    Point3f p;
    ScatterSum scatter;

    void add(const Point3f& q) { scatter.add(q.x - p.x, q.y - p.y, q.z - p.z); }

    PointFeatures features() const {
        const SymmetricEigen eigen = solve_symmetric_3x3(scatter.matrix());
        PointFeatures features;
        for (int k = 0; k < 3; ++k) {
            features.eigenvalues[k] = eigen.values[k];
            features.normal[k] = eigen.vectors(k, 0);
        }
        return features;
    }
};

}  // namespace

void pcd_features(float radius, float voxel_size, const float* rows, uint32_t n,
                  const VoxelHashIndex& index, const FeatureArrays& out, ProgressCore* progress,
                  unsigned threads) {
    const RadiusQuery query(radius, voxel_size, index);
    const std::vector<Point3f> cell_points = gather_cell_points(rows, index, threads);
    const auto point_at = [&cell_points](uint32_t entry) { return cell_points[entry]; };

    // A radius within the cell size reaches only the cells next to the query's own, which are
    // then found once per cell rather than once per point.
    const bool near_cells_only = radius <= voxel_size;
    const CellNeighbourhoods around =
        near_cells_only ? CellNeighbourhoods(index, threads) : CellNeighbourhoods();

    const auto point_shape_features = [&](uint32_t i, const Point3f& p, uint32_t cell,
                                          uint32_t same_as, RadiusQuery::NearPoints* near) {
        if (cell != CellNumberTable::kNoCell) index.check_entry_point(cell, p.x, p.y, p.z);
        if (same_as != kNoPoint) {
            out.write(i, out.read(same_as));  // the whole row computed for the same position
            return;
        }
        NeighbourhoodSum sum{p, {}};
        const auto add = [&sum](uint32_t, const Point3f& q) { sum.add(q); };
        if (near_cells_only && cell != CellNumberTable::kNoCell) {
            query.for_each_around(p, index, cell, around.begin(cell), around.end(cell), point_at,
                                  *near, add);
        } else {
            query.for_each(p, index, point_at, add);
        }
        out.write(i, sum.features());
    };
    const auto visit_block = [&](PointBlock block, const auto& f) {
        RadiusQuery::NearPoints near;  // the member's own
        visit_block_by_cell(rows, index, cell_points, block,
                            [&](uint32_t i, const Point3f& p, uint32_t cell, uint32_t same_as) {
                                return f(i, p, cell, same_as, &near);
                            });
    };
    run_point_team(n, progress, threads, visit_block, point_shape_features);
}

}  // namespace vanto::features
