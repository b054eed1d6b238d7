#include "tamsel/components.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "common/bounding_box.hpp"
#include "common/cell_key.hpp"
#include "common/disjoint_sets.hpp"

namespace vanto::tamsel {
namespace {

// The padded box of the set on one axis and the cells of its grid.
struct Axis {
    float lo;
    float hi;
    int64_t cells = 1;

    // The extent [lo, hi] of the set's points on this axis, padded by 0.001. At least one cell,
    // also when the padded extent rounds to nothing (a float coordinate beyond about 32768 absorbs
    // the padding), the axis took no value or the edge is not a usable length.
    Axis(float lowest, float highest, float edge) : lo(lowest - 0.001f), hi(highest + 0.001f) {
        const long double n = std::ceil((static_cast<long double>(hi) - lo) / edge);
        constexpr auto limit = static_cast<long double>(kMaxCellCoordinate);
        cells = n >= 1 ? (n < limit ? static_cast<int64_t>(n) : kMaxCellCoordinate) : 1;
    }

    int64_t cell_of(float c, float edge) const {
        return std::clamp<int64_t>(cell_coordinate((c - lo) / edge), 0, cells - 1);
    }

    bool holds(int64_t cell) const { return cell >= 0 && cell < cells; }
};

constexpr uint32_t kNoCell = UINT32_MAX;

}  // namespace

std::vector<std::vector<uint32_t>> split_connected_components(const PointCloud& cloud,
                                                              const std::vector<uint32_t>& ids,
                                                              float length_unit) {
    std::vector<std::vector<uint32_t>> components;
    if (ids.empty()) return components;

    const auto edge = static_cast<float>(length_unit * 1.1547);
    BoundingBox box;
    for (uint32_t id : ids) {
        if (is_finite(cloud.points[id])) box.include(cloud.points[id]);
    }
    const Axis ax(box.lo[0], box.hi[0], edge), ay(box.lo[1], box.hi[1], edge),
        az(box.lo[2], box.hi[2], edge);

    // Occupied cells, numbered densely in the order the points reach them.
    std::unordered_map<CellKey, uint32_t, CellKeyHash> cell_index;
    cell_index.reserve(ids.size());
    std::vector<CellKey> cells;
    std::vector<uint32_t> cell_of_point(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Point3f& p = cloud.points[ids[i]];
        if (!is_finite(p)) {
            cell_of_point[i] = kNoCell;
            continue;
        }
        const CellKey key{ax.cell_of(p.x, edge), ay.cell_of(p.y, edge), az.cell_of(p.z, edge)};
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
    components.resize(sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) components[k].reserve(sizes[k]);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const uint32_t cell = cell_of_point[i];
        if (cell != kNoCell) components[component_of_cell[cell]].push_back(ids[i]);
    }
    return components;
}

}  // namespace vanto::tamsel
