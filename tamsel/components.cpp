#include "tamsel/components.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "common/disjoint_sets.hpp"
#include "common/gap_blocks.hpp"

namespace vanto::tamsel {
namespace {

using Pieces = std::vector<std::vector<uint32_t>>;

// The most cells on an axis whose indices the float quotient (c - lo) / edge holds exactly; with
// more, the quotient skips indices and cells far from lo merge.
constexpr long double kFloatExactCells = 1 << 24;

// The most cells whose indices a double quotient holds exactly.
constexpr double kDoubleExactCells = 4503599627370496.0;  // 2^52

// The cell coordinate of a point whose index no quotient holds exactly: it is a piece of its own.
constexpr int64_t kAlone = INT64_MIN;

// The padded box of the set on one axis and the cells of its grid.
struct Axis {
    float lo;
    float hi;
    int64_t cells = 1;
    bool exact_in_float = true;  // whether the float quotient holds every cell index

    // The extent [lo, hi] of the set's points on this axis, padded by 0.001. At least one cell,
    // also when the padded extent rounds to nothing (a float coordinate beyond about 32768 absorbs
    // the padding), the axis took no value or the edge is not a usable length.
    Axis(float lowest, float highest, float edge) : lo(lowest - 0.001f), hi(highest + 0.001f) {
        const long double n = std::ceil((static_cast<long double>(hi) - lo) / edge);
        constexpr auto limit = static_cast<long double>(kMaxCellCoordinate);
        cells = n >= 1 ? (n < limit ? static_cast<int64_t>(n) : kMaxCellCoordinate) : 1;
        exact_in_float = !(edge > 0.f && n > kFloatExactCells);
    }

    // The cell of coordinate c, from the float quotient where it is exact, else from the double
    // one; kAlone where neither is.
    int64_t cell_of(float c, float edge) const {
        if (exact_in_float) {
            return std::clamp<int64_t>(cell_coordinate((c - lo) / edge), 0, cells - 1);
        }
        const double scaled = (static_cast<double>(c) - lo) / edge;
        if (!(scaled < kDoubleExactCells)) return kAlone;
        return std::clamp<int64_t>(cell_coordinate(scaled), 0, cells - 1);
    }

    bool holds(int64_t cell) const { return cell >= 0 && cell < cells; }
};

constexpr uint32_t kNoCell = UINT32_MAX;

// The box of the finite points of `ids`.
BoundingBox box_of(const PointCloud& cloud, const std::vector<uint32_t>& ids) {
    BoundingBox box;
    for (uint32_t id : ids) {
        if (is_finite(cloud.points[id])) box.include(cloud.points[id]);
    }
    return box;
}

// Appends to `pieces` the pieces of `ids` on one grid over `box`, the box of their finite points,
// in the order the points reach them; the points whose cell index no quotient holds exactly come
// last, one piece each.
void add_grid_pieces(const PointCloud& cloud, const std::vector<uint32_t>& ids,
                     const BoundingBox& box, float edge, Pieces& pieces) {
    const Axis ax(box.lo[0], box.hi[0], edge), ay(box.lo[1], box.hi[1], edge),
        az(box.lo[2], box.hi[2], edge);

    // Occupied cells, numbered densely in the order the points reach them.
    std::unordered_map<CellKey, uint32_t, CellKeyHash> cell_index;
    cell_index.reserve(ids.size());
    std::vector<CellKey> cells;
    std::vector<uint32_t> cell_of_point(ids.size());
    std::vector<uint32_t> alone;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Point3f& p = cloud.points[ids[i]];
        if (!is_finite(p)) {
            cell_of_point[i] = kNoCell;
            continue;
        }
        const CellKey key{ax.cell_of(p.x, edge), ay.cell_of(p.y, edge), az.cell_of(p.z, edge)};
        if (key.x == kAlone || key.y == kAlone || key.z == kAlone) {
            cell_of_point[i] = kNoCell;
            alone.push_back(ids[i]);
            continue;
        }
        const auto [it, added] = cell_index.try_emplace(key, static_cast<uint32_t>(cells.size()));
        if (added) cells.push_back(key);
        cell_of_point[i] = it->second;
    }

    // Touching is symmetric, so each cell looks at the 13 of its 26 neighbours that follow it in
    // (dx, dy, dz) order; the other 13 find it from their side.
    DisjointSets sets(cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const CellKey& k = cells[c];
        for (int dx = 0; dx <= 1; ++dx) {
            for (int dy = dx == 0 ? 0 : -1; dy <= 1; ++dy) {
                for (int dz = dx == 0 && dy == 0 ? 1 : -1; dz <= 1; ++dz) {
                    const CellKey n{k.x + dx, k.y + dy, k.z + dz};
                    if (!ax.holds(n.x) || !ay.holds(n.y) || !az.holds(n.z)) continue;
                    const auto it = cell_index.find(n);
                    if (it != cell_index.end()) {
                        sets.unite_by_rank(static_cast<int32_t>(c),
                                           static_cast<int32_t>(it->second));
                    }
                }
            }
        }
    }

    // Gather: one component per root, in the order the roots are first met.
    std::vector<uint32_t> component_of_cell(cells.size(), UINT32_MAX);
    std::vector<uint32_t> sizes;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto root = static_cast<std::size_t>(sets.find_root(static_cast<int32_t>(c)));
        if (component_of_cell[root] == UINT32_MAX) {
            component_of_cell[root] = static_cast<uint32_t>(sizes.size());
            sizes.push_back(0);
        }
        component_of_cell[c] = component_of_cell[root];
    }
    for (uint32_t cell : cell_of_point) {
        if (cell != kNoCell) ++sizes[component_of_cell[cell]];
    }
    const std::size_t first = pieces.size();
    pieces.resize(first + sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) pieces[first + k].reserve(sizes[k]);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const uint32_t cell = cell_of_point[i];
        if (cell != kNoCell) pieces[first + component_of_cell[cell]].push_back(ids[i]);
    }
    for (uint32_t id : alone) pieces.push_back({id});
}

}  // namespace

std::vector<std::vector<uint32_t>> split_connected_components(const PointCloud& cloud,
                                                              const std::vector<uint32_t>& ids,
                                                              float length_unit) {
    Pieces pieces;
    if (ids.empty()) return pieces;
    const auto edge = static_cast<float>(length_unit * 1.1547);

    // Points more than kFloatExactCells cells apart on an axis, with no points between them,
    // never touch. Where the set has such gaps, each block of points between them is split on
    // a grid over its own box, so that a far outlier leaves the others' cells as they are.
    const BoundingBox box = box_of(cloud, ids);
    std::array<bool, 3> cut{};
    for (int a = 0; a < 3; ++a) cut[a] = !Axis(box.lo[a], box.hi[a], edge).exact_in_float;
    std::vector<std::vector<uint32_t>> blocks = blocks_between_gaps(
        ids.size(), [&](std::size_t k) { return cloud.points[ids[k]]; }, cut,
        [&](long double gap) { return gap / edge > kFloatExactCells; });
    if (blocks.empty()) {
        add_grid_pieces(cloud, ids, box, edge, pieces);
        return pieces;
    }
    for (std::vector<uint32_t>& block : blocks) {
        for (uint32_t& k : block) k = ids[k];
        add_grid_pieces(cloud, block, box_of(cloud, block), edge, pieces);
    }
    return pieces;
}

}  // namespace vanto::tamsel
