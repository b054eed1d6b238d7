#include "tamsel/chunk_planner.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>

#include "common/bounding_box.hpp"
#include "common/clamps.hpp"
#include "common/out_of_memory.hpp"
#include "tamsel/bulk_box.hpp"

namespace vanto::tamsel {
namespace {

constexpr float kBoxPad = 0.001f;
constexpr uint64_t kKeyRange = uint64_t{1} << 32;

using Axes = std::array<float, 3>;
using Counts = std::array<uint32_t, 3>;

Axes coordinates(const Point3f& p) { return {p.x, p.y, p.z}; }

/// The grid's frame: the padded lower corner and extent of `box` per axis. An axis without a
/// finite value is taken as the padded box around 0.
struct Frame {
    Axes lo;
    Axes extent;
};

Frame padded(BoundingBox box) {
    Frame frame;
    for (int a = 0; a < 3; ++a) {
        if (box.empty(a)) box.lo[a] = box.hi[a] = 0.f;
        frame.lo[a] = box.lo[a] - kBoxPad;
        frame.extent[a] = (box.hi[a] + kBoxPad) - frame.lo[a];
    }
    return frame;
}

/// Adds cells one at a time along the longest cell edge (ties to x, then y, before z) until
/// there are at least `wanted`.
Counts automatic_counts(uint64_t wanted, const Axes& extent) {
    std::array<double, 3> edge;
    for (int a = 0; a < 3; ++a) edge[a] = at_least(extent[a], kBoxPad);
    Counts n{1, 1, 1};
    while (uint64_t{n[0]} * n[1] * n[2] < wanted) {
        const double a = edge[0] / n[0], b = edge[1] / n[1], c = edge[2] / n[2];
        int axis = b > a ? 1 : 0;
        if (c > std::max(a, b)) axis = 2;
        ++n[axis];
    }
    return n;
}

bool automatic(const ChunkingSettings& settings) {
    return settings.enabled && settings.mode != "explicit";
}

/// The cells the automatic grid asks for: ceil(N / target).
uint64_t wanted_cells(std::size_t num_points, const ChunkingSettings& settings) {
    return static_cast<uint64_t>(std::ceil(double(num_points) / settings.target_points_per_chunk));
}

/// The box the grid spans: the automatic grid of more than one cell spans the bulk of the
/// points, so that a few far rows, clamped into its edge cells, do not stretch its cells over
/// the gap; every other grid spans all finite coordinates.
BoundingBox grid_box(const std::vector<Point3f>& points, const ChunkingSettings& settings) {
    if (automatic(settings) && wanted_cells(points.size(), settings) > 1) {
        return bulk_box(points, kBoxPad);
    }
    BoundingBox box;
    for (const Point3f& p : points) box.include_finite_axes(p);
    return box;
}

Counts grid_counts(std::size_t num_points, const ChunkingSettings& settings, const Axes& extent) {
    if (!settings.enabled) return {1, 1, 1};
    if (!automatic(settings)) return {settings.chunk_x, settings.chunk_y, settings.chunk_z};
    return automatic_counts(wanted_cells(num_points, settings), extent);
}

/// nx * ny * nz, computed without wrapping (the largest 64-bit value beyond it); a grid whose
/// keys would not fit 32 bits cannot be built, which is reported as an allocation failure.
uint64_t cell_count(const Counts& n) {
    const uint64_t xy = uint64_t{n[0]} * n[1];
    const uint64_t xyz = xy <= UINT64_MAX / n[2] ? xy * n[2] : UINT64_MAX;
    if (xyz > kKeyRange) throw OutOfMemory(kChunkBuffers, xyz);
    return xyz;
}

/// floor(q) clamped to [0, count - 1], clamped before the conversion so that NaN (to 0),
/// infinities and huge quotients stay defined.
uint32_t cell_index(double q, uint32_t count) {
    if (!(q >= 1.0)) return 0;
    if (q >= double(count - 1)) return count - 1;
    return static_cast<uint32_t>(q);
}

/// How many cells the points can reach at most: a margin window of width 2m spans at most
/// floor(2m / s) + 2 cells of an axis, and never more than the grid.
std::size_t reachable_cells(std::size_t num_points, const Counts& n, const Axes& size, float margin,
                            uint64_t cells) {
    double reach = double(num_points);
    for (int a = 0; a < 3; ++a) {
        const double span = 2.0 * margin / size[a];
        reach *= span < n[a] ? std::min(double(n[a]), std::floor(span) + 2.0) : double(n[a]);
    }
    return reach < double(cells) ? static_cast<std::size_t>(reach)
                                 : static_cast<std::size_t>(cells);
}

/// The chunks of the grid's cells that receive a point, sorted by id: each point joins the core
/// of its own cell and the point list of every cell within `margin` of it.
std::vector<Chunk> fill_chunks(const std::vector<Point3f>& points, const Frame& frame,
                               const Counts& n, const Axes& size, float margin, uint64_t cells) {
    // Cell key -> position in `chunks`; a chunk is created when its key is first used.
    std::unordered_map<uint32_t, uint32_t> slot_of_key;
    slot_of_key.reserve(reachable_cells(points.size(), n, size, margin, cells));
    std::vector<Chunk> chunks;
    auto chunk_at = [&](uint32_t ix, uint32_t iy, uint32_t iz) -> Chunk& {
        const uint32_t key = (ix * n[1] + iy) * n[2] + iz;
        const auto [it, inserted] =
            slot_of_key.try_emplace(key, static_cast<uint32_t>(chunks.size()));
        if (inserted) chunks.push_back(Chunk{key, {}, {}});
        return chunks[it->second];
    };

    for (uint32_t i = 0; i < static_cast<uint32_t>(points.size()); ++i) {
        const Axes c = coordinates(points[i]);
        std::array<uint32_t, 3> home, first, last;
        for (int a = 0; a < 3; ++a) {
            const float q = (c[a] - frame.lo[a]) / size[a];
            home[a] = cell_index(q, n[a]);
            first[a] = cell_index((double(c[a]) - margin - frame.lo[a]) / size[a], n[a]);
            last[a] = cell_index((double(c[a]) + margin - frame.lo[a]) / size[a], n[a]);
        }
        chunk_at(home[0], home[1], home[2]).core.push_back(i);
        for (uint32_t ix = first[0]; ix <= last[0]; ++ix) {
            for (uint32_t iy = first[1]; iy <= last[1]; ++iy) {
                for (uint32_t iz = first[2]; iz <= last[2]; ++iz) {
                    chunk_at(ix, iy, iz).points.push_back(i);
                }
            }
        }
    }

    std::sort(chunks.begin(), chunks.end(),
              [](const Chunk& a, const Chunk& b) { return a.id < b.id; });
    return chunks;
}

}  // namespace

std::vector<Chunk> plan_chunks(const PointCloud& cloud, const ChunkingSettings& settings,
                               float length_unit) {
    const std::vector<Point3f>& points = cloud.points;
    if (points.empty()) return {};

    const Frame frame = padded(grid_box(points, settings));
    const Counts n = grid_counts(points.size(), settings, frame.extent);
    const uint64_t cells = cell_count(n);
    Axes size;
    for (int a = 0; a < 3; ++a) size[a] = frame.extent[a] / static_cast<float>(n[a]);
    const float margin = length_unit * settings.overlap_factor;
    return allocating(kChunkBuffers, cells,
                      [&] { return fill_chunks(points, frame, n, size, margin, cells); });
}

}  // namespace vanto::tamsel
