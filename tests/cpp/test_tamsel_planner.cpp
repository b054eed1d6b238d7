#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tamsel/chunk_planner.hpp"

namespace vanto::tamsel {
namespace {

using Ids = std::vector<uint32_t>;
using Counts = std::array<uint32_t, 3>;

ChunkingSettings explicit_grid(uint32_t nx, uint32_t ny, uint32_t nz) {
    ChunkingSettings settings;
    settings.mode = "explicit";
    settings.chunk_x = nx;
    settings.chunk_y = ny;
    settings.chunk_z = nz;
    return settings;
}

Ids ascending(uint32_t n) {
    Ids ids(n);
    std::iota(ids.begin(), ids.end(), 0u);
    return ids;
}

Ids chunk_ids(const std::vector<Chunk>& chunks) {
    Ids ids;
    for (const Chunk& chunk : chunks) ids.push_back(chunk.id);
    return ids;
}

/// The id of the chunk whose core holds `point`.
uint32_t home_of(const std::vector<Chunk>& chunks, uint32_t point) {
    for (const Chunk& chunk : chunks) {
        if (std::binary_search(chunk.core.begin(), chunk.core.end(), point)) return chunk.id;
    }
    ADD_FAILURE() << "point " << point << " is in no core";
    return 0;
}

uint32_t key_of(const Counts& n, uint32_t ix, uint32_t iy, uint32_t iz) {
    return (ix * n[1] + iy) * n[2] + iz;
}

/// The eight corners of the box [0,w] x [0,d] x [0,h]; corner k is high on x when k & 4, on y
/// when k & 2 and on z when k & 1.
std::vector<Point3f> corners(float w, float d, float h) {
    std::vector<Point3f> points;
    for (int k = 0; k < 8; ++k) {
        points.push_back({k & 4 ? w : 0.f, k & 2 ? d : 0.f, k & 1 ? h : 0.f});
    }
    return points;
}

/// Checks that the corners (the first eight points) lie in the corner cells of an n grid.
void expect_corner_cells(const std::vector<Chunk>& chunks, const Counts& n) {
    for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t expected =
            key_of(n, k & 4 ? n[0] - 1 : 0, k & 2 ? n[1] - 1 : 0, k & 1 ? n[2] - 1 : 0);
        EXPECT_EQ(home_of(chunks, k), expected) << "corner " << k;
    }
}

/// The corners of the box followed by `extra` points drawn uniformly inside it.
PointCloud box_cloud(float w, float d, float h, std::size_t extra) {
    PointCloud cloud;
    cloud.points = corners(w, d, h);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (std::size_t i = 0; i < extra; ++i) {
        cloud.points.push_back({w * u(rng), d * u(rng), h * u(rng)});
    }
    return cloud;
}

TEST(ChunkPlanner, EmptyCloudGivesNoChunk) {
    EXPECT_TRUE(plan_chunks(PointCloud{}, ChunkingSettings{}, 0.03f).empty());
}

TEST(ChunkPlanner, OneChunkHoldsEverythingWhenDisabledOrSmall) {
    const PointCloud cloud = box_cloud(10.f, 10.f, 2.f, 992);
    ChunkingSettings disabled = explicit_grid(3, 2, 1);
    disabled.enabled = false;
    for (const ChunkingSettings& settings : {disabled, ChunkingSettings{}}) {
        const std::vector<Chunk> chunks = plan_chunks(cloud, settings, 0.03f);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].id, 0u);
        EXPECT_EQ(chunks[0].core, ascending(1000));
        EXPECT_EQ(chunks[0].points, ascending(1000));
    }
}

// The automatic grid adds one cell at a time along the longest cell edge, ties going to x and
// then y before z. With eight points a target of 4 asks for 2 cells, 2 for 4 and 1 for 8.
TEST(ChunkPlanner, AutomaticGridSplitsTheLongestCellEdge) {
    struct Case {
        Point3f box;
        uint32_t target;
        Counts expected;
    };
    const Case cases[] = {
        {{10.f, 10.f, 2.f}, 4, {2, 1, 1}},  // x and y tie: x
        {{4.f, 10.f, 2.f}, 4, {1, 2, 1}},   // y longest
        {{2.f, 2.f, 10.f}, 4, {1, 1, 2}},   // z longest
        {{10.f, 2.f, 10.f}, 4, {2, 1, 1}},  // x and z tie: x
        {{2.f, 10.f, 10.f}, 4, {1, 2, 1}},  // y and z tie: y
        {{10.f, 10.f, 2.f}, 2, {2, 2, 1}},  // x, then y
        {{10.f, 10.f, 2.f}, 1, {3, 3, 1}},  // x, y, x, y: 9 cells for 8
        {{1.f, 1.f, 1.f}, 1, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box.x << " x " << c.box.y << " x " << c.box.z
                                        << ", target " << c.target);
        ChunkingSettings settings;
        settings.target_points_per_chunk = c.target;
        PointCloud cloud;
        cloud.points = corners(c.box.x, c.box.y, c.box.z);
        expect_corner_cells(plan_chunks(cloud, settings, 0.03f), c.expected);
    }
}

TEST(ChunkPlanner, DefaultTargetOnLargeClouds) {
    // A million points ask for 4 cells: 2 x 2 x 1 with ids 0 to 3.
    std::vector<Chunk> chunks = plan_chunks(box_cloud(10.f, 10.f, 2.f, 999992), {}, 0.03f);
    EXPECT_EQ(chunk_ids(chunks), (Ids{0, 1, 2, 3}));
    expect_corner_cells(chunks, {2, 2, 1});
    // One point more than the target asks for 2 cells: the longest axis is halved.
    chunks = plan_chunks(box_cloud(10.f, 10.f, 2.f, 249993), {}, 0.03f);
    EXPECT_EQ(chunk_ids(chunks), (Ids{0, 1}));
    expect_corner_cells(chunks, {2, 1, 1});
}

// On a 3 x 1 x 1 grid over [0,3] with points only in the outer thirds the middle cell is used
// only by a point within the margin (0.09) of it, and then its core is empty.
TEST(ChunkPlanner, ExplicitGridUsesOnlyCellsThatReceiveAPoint) {
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.f},  {0.5f, 0.f, 0.f}, {0.8f, 0.f, 0.f},
                    {2.2f, 0.f, 0.f}, {2.5f, 0.f, 0.f}, {3.f, 0.f, 0.f}};
    std::vector<Chunk> chunks = plan_chunks(cloud, explicit_grid(3, 1, 1), 0.03f);
    EXPECT_EQ(chunk_ids(chunks), (Ids{0, 2}));
    EXPECT_EQ(chunks[0].core, (Ids{0, 1, 2}));
    EXPECT_EQ(chunks[1].core, (Ids{3, 4, 5}));

    cloud.points.push_back({0.95f, 0.f, 0.f});
    chunks = plan_chunks(cloud, explicit_grid(3, 1, 1), 0.03f);
    ASSERT_EQ(chunk_ids(chunks), (Ids{0, 1, 2}));
    EXPECT_TRUE(chunks[1].core.empty());
    EXPECT_EQ(chunks[1].points, (Ids{6}));
    EXPECT_EQ(chunks[0].points, (Ids{0, 1, 2, 6}));
}

TEST(ChunkPlanner, ModeIsExplicitOnlyWhenExactlySo) {
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}};
    for (const std::string mode : {"explicit", "Explicit", "EXPLICIT", "explicit ", "", "auto"}) {
        ChunkingSettings settings = explicit_grid(2, 1, 1);
        settings.mode = mode;
        EXPECT_EQ(plan_chunks(cloud, settings, 0.03f).size(), mode == "explicit" ? 2u : 1u)
            << "mode '" << mode << "'";
    }
}

// Points at x = 0 and 1 on a 2 x 1 x 1 grid with overlap factor 3: a margin of 0.09 keeps each
// point in its own cell, one of 0.9 puts both points in both cells.
TEST(ChunkPlanner, OverlapReachesNeighbourCellsWithinTheMargin) {
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}};
    std::vector<Chunk> chunks = plan_chunks(cloud, explicit_grid(2, 1, 1), 0.03f);
    ASSERT_EQ(chunk_ids(chunks), (Ids{0, 1}));
    EXPECT_EQ(chunks[0].core, (Ids{0}));
    EXPECT_EQ(chunks[0].points, (Ids{0}));
    EXPECT_EQ(chunks[1].core, (Ids{1}));
    EXPECT_EQ(chunks[1].points, (Ids{1}));

    chunks = plan_chunks(cloud, explicit_grid(2, 1, 1), 0.3f);
    ASSERT_EQ(chunk_ids(chunks), (Ids{0, 1}));
    EXPECT_EQ(chunks[0].core, (Ids{0}));
    EXPECT_EQ(chunks[0].points, (Ids{0, 1}));
    EXPECT_EQ(chunks[1].core, (Ids{1}));
    EXPECT_EQ(chunks[1].points, (Ids{0, 1}));
}

// Against the geometry: the cores partition the cloud, and a point is in a cell's points exactly
// when the cell's box widened by the margin holds it (the outer cells reaching to infinity).
// Points within a rounding distance of a box side are not judged.
TEST(ChunkPlanner, CellsHoldThePointsOfTheirWidenedBoxes) {
    const PointCloud cloud = box_cloud(6.f, 4.f, 1.f, 3000);
    const uint32_t n_points = static_cast<uint32_t>(cloud.points.size());
    const Counts n{4, 3, 2};
    const float length_unit = 0.1f, margin = length_unit * 3.f;
    const std::vector<Chunk> chunks =
        plan_chunks(cloud, explicit_grid(n[0], n[1], n[2]), length_unit);
    ASSERT_EQ(chunks.size(), 24u);  // the margin reaches every cell from some point

    const std::array<float, 3> extent{6.002f, 4.002f, 1.002f};
    std::vector<int> times_in_core(n_points, 0);
    for (uint32_t key = 0; key < 24; ++key) {
        const Chunk& chunk = chunks[key];
        ASSERT_EQ(chunk.id, key);
        EXPECT_TRUE(std::is_sorted(chunk.core.begin(), chunk.core.end()));
        EXPECT_TRUE(std::adjacent_find(chunk.points.begin(), chunk.points.end(),
                                       std::greater_equal<uint32_t>()) == chunk.points.end());
        EXPECT_TRUE(std::includes(chunk.points.begin(), chunk.points.end(), chunk.core.begin(),
                                  chunk.core.end()));
        for (uint32_t p : chunk.core) ++times_in_core[p];
        const Counts cell{key / (n[1] * n[2]), key / n[2] % n[1], key % n[2]};
        for (uint32_t p = 0; p < n_points; ++p) {
            const std::array<float, 3> c{cloud.points[p].x, cloud.points[p].y, cloud.points[p].z};
            bool inside = true, near_side = false;
            for (int a = 0; a < 3; ++a) {
                const float s = extent[a] / n[a];
                const float low = cell[a] == 0 ? -INFINITY : -0.001f + cell[a] * s - margin;
                const float high =
                    cell[a] == n[a] - 1 ? INFINITY : -0.001f + (cell[a] + 1) * s + margin;
                inside = inside && c[a] >= low && c[a] < high;
                near_side =
                    near_side || std::fabs(c[a] - low) < 1e-4f || std::fabs(c[a] - high) < 1e-4f;
            }
            if (near_side) continue;
            EXPECT_EQ(std::binary_search(chunk.points.begin(), chunk.points.end(), p), inside)
                << "point " << p << " in cell " << key;
        }
    }
    EXPECT_EQ(std::count(times_in_core.begin(), times_in_core.end(), 1), n_points);
}

// All x equal to 1e8: the padded extent of x rounds to 0, so the cell size is 0. Every point
// then has its core in the first x cell and reaches every x cell; y is split as usual.
TEST(ChunkPlanner, ZeroExtentAxisKeepsThePointsOnTheGrid) {
    PointCloud cloud;
    cloud.points = {{1e8f, 0.f, 0.f}, {1e8f, 1.f, 0.f}, {1e8f, 0.2f, 0.f}};
    const std::vector<Chunk> chunks = plan_chunks(cloud, explicit_grid(2, 2, 1), 0.03f);
    ASSERT_EQ(chunk_ids(chunks), (Ids{0, 1, 2, 3}));
    EXPECT_EQ(chunks[0].core, (Ids{0, 2}));
    EXPECT_EQ(chunks[1].core, (Ids{1}));
    EXPECT_TRUE(chunks[2].core.empty());
    EXPECT_EQ(chunks[2].points, (Ids{0, 2}));
    EXPECT_EQ(chunks[3].points, (Ids{1}));
}

// Non-finite coordinates neither move the box nor leave the grid: the finite points are planned
// as without them, NaN goes to cell 0 and an infinity to the last cell of its axis.
TEST(ChunkPlanner, NonFiniteCoordinatesLeaveTheFinitePointsAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const PointCloud finite = box_cloud(10.f, 10.f, 2.f, 200);
    PointCloud cloud = finite;
    cloud.points.push_back({nan, nan, nan});
    cloud.points.push_back({inf, 0.f, 0.f});
    cloud.points.push_back({-inf, 10.f, nan});
    cloud.points.push_back({2.f, -inf, inf});
    const ChunkingSettings settings = explicit_grid(2, 2, 1);
    const std::vector<Chunk> expected = plan_chunks(finite, settings, 0.03f);
    const std::vector<Chunk> chunks = plan_chunks(cloud, settings, 0.03f);
    ASSERT_EQ(chunk_ids(chunks), chunk_ids(expected));

    const uint32_t first_extra = static_cast<uint32_t>(finite.points.size());
    const uint32_t extra_home[] = {0, 2, 1, 0};  // cells (0,0), (1,0), (0,1), (0,0)
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        Ids core = chunks[k].core, points = chunks[k].points;
        for (uint32_t e = 0; e < 4; ++e) {
            const bool home = extra_home[e] == chunks[k].id;
            const auto in_core = std::find(core.begin(), core.end(), first_extra + e);
            const auto in_points = std::find(points.begin(), points.end(), first_extra + e);
            EXPECT_EQ(in_core != core.end(), home) << "extra point " << e;
            EXPECT_EQ(in_points != points.end(), home) << "extra point " << e;
            if (in_core != core.end()) core.erase(in_core);
            if (in_points != points.end()) points.erase(in_points);
        }
        EXPECT_EQ(core, expected[k].core);
        EXPECT_EQ(points, expected[k].points);
    }
}

/// The chunks with the points from `first` on taken out of their cores and points.
std::vector<Chunk> without_points_from(std::vector<Chunk> chunks, uint32_t first) {
    for (Chunk& chunk : chunks) {
        for (Ids* ids : {&chunk.core, &chunk.points}) {
            ids->erase(
                std::remove_if(ids->begin(), ids->end(), [&](uint32_t p) { return p >= first; }),
                ids->end());
        }
    }
    return chunks;
}

void expect_same_plan(const std::vector<Chunk>& chunks, const std::vector<Chunk>& expected) {
    ASSERT_EQ(chunk_ids(chunks), chunk_ids(expected));
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        EXPECT_EQ(chunks[k].core, expected[k].core) << "chunk " << chunks[k].id;
        EXPECT_EQ(chunks[k].points, expected[k].points) << "chunk " << chunks[k].id;
    }
}

Point3f with_axis(Point3f p, int axis, float value) {
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = value;
    return p;
}

// A room of 2000 points asks for 10 cells of 200 points, 11 with a few rows more: a 4 x 3 x 1 grid
// either way. A few rows beyond gaps far wider than the room are clamped into its edge cells and
// leave the room's plan as it is without them, also far on several axes or on both sides.
TEST(ChunkPlanner, FarRowsLeaveTheAutomaticGridOfTheBulk) {
    const PointCloud room = box_cloud(10.f, 10.f, 2.f, 1992);
    ChunkingSettings settings;
    settings.target_points_per_chunk = 200;
    const std::vector<Chunk> expected = plan_chunks(room, settings, 0.03f);
    ASSERT_EQ(expected.size(), 12u);

    std::vector<std::vector<Point3f>> cases;
    for (const float far : {1e4f, 1e6f, -3.4e38f, 3.4e38f}) {
        for (int axis = 0; axis < 3; ++axis) {
            cases.push_back({with_axis({5.f, 5.f, 1.f}, axis, far)});
            cases.push_back({with_axis({5.f, 5.f, 1.f}, axis, far),
                             with_axis({0.f, 0.f, 0.f}, axis, far / 2),
                             with_axis({10.f, 10.f, 2.f}, axis, far)});
        }
    }
    cases.push_back({{-1e6f, 5.f, 1.f}, {1e6f, 5.f, 1.f}});
    cases.push_back({{-3.4e38f, -3.4e38f, -3.4e38f}});
    cases.push_back({{1e4f, 1e4f, 1.f}, {5.f, 5.f, -1e4f}});
    for (const std::vector<Point3f>& rows : cases) {
        SCOPED_TRACE(testing::Message() << "first row " << rows[0].x << ", " << rows[0].y << ", "
                                        << rows[0].z << " of " << rows.size());
        PointCloud cloud = room;
        cloud.points.insert(cloud.points.end(), rows.begin(), rows.end());
        const std::vector<Chunk> chunks = plan_chunks(cloud, settings, 0.03f);
        const auto first_row = static_cast<uint32_t>(room.points.size());
        expect_same_plan(without_points_from(chunks, first_row), expected);
        for (uint32_t r = first_row; r < cloud.points.size(); ++r) {
            std::size_t cores = 0;
            for (const Chunk& chunk : chunks) {
                cores += std::count(chunk.core.begin(), chunk.core.end(), r);
            }
            EXPECT_EQ(cores, 1u) << "row " << r;
        }
    }
}

/// The grid the automatic rule lays over the padded box of all finite coordinates.
Counts box_rule_counts(const PointCloud& cloud, uint64_t wanted) {
    std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const Point3f& p : cloud.points) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(c[a])) continue;
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    std::array<double, 3> edge;
    for (int a = 0; a < 3; ++a) {
        const float low = lo[a] - 0.001f;
        edge[a] = std::max((hi[a] + 0.001f) - low, 0.001f);
    }
    Counts n{1, 1, 1};
    while (uint64_t{n[0]} * n[1] * n[2] < wanted) {
        const double a = edge[0] / n[0], b = edge[1] / n[1], c = edge[2] / n[2];
        ++n[c > std::max(a, b) ? 2 : b > a ? 1 : 0];
    }
    return n;
}

// Clouds without rows beyond far gaps keep the grid of their whole box: blocks apart, rows 50
// room widths away, rows far above a flat floor but not far against its width, far rows too
// many to be few, sparse points and rows without a position.
TEST(ChunkPlanner, OrdinaryCloudsKeepTheGridOfTheirBox) {
    const PointCloud room = box_cloud(10.f, 10.f, 2.f, 1992);
    const auto with_rows = [](PointCloud cloud, const std::vector<Point3f>& rows) {
        cloud.points.insert(cloud.points.end(), rows.begin(), rows.end());
        return cloud;
    };
    PointCloud two_blocks = room;
    for (const Point3f& p : room.points) two_blocks.points.push_back({p.x + 30.f, p.y, p.z});
    const std::vector<Point3f> rows_50_widths_away(5, {510.f, 5.f, 1.f});
    const std::vector<Point3f> rows_above_floor(5, {5.f, 5.f, 5.f});
    const std::vector<Point3f> many_far_rows(40, {1e6f, 5.f, 1.f});
    PointCloud sparse;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1000.f);
    for (int i = 0; i < 3000; ++i) sparse.points.push_back({u(rng), u(rng), u(rng) / 10});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Point3f> without_position{{nan, nan, nan}, {inf, 0.f, 0.f}, {2.f, -inf, 1.f}};

    const PointCloud clouds[] = {
        two_blocks,
        with_rows(room, rows_50_widths_away),
        with_rows(box_cloud(10.f, 10.f, 0.01f, 1992), rows_above_floor),
        with_rows(room, many_far_rows),
        sparse,
        with_rows(room, without_position),
    };
    for (std::size_t k = 0; k < std::size(clouds); ++k) {
        SCOPED_TRACE(testing::Message() << "cloud " << k);
        ChunkingSettings settings;
        settings.target_points_per_chunk = 200;
        const std::size_t wanted = (clouds[k].points.size() + 199) / 200;
        const Counts n = box_rule_counts(clouds[k], wanted);
        const std::vector<Chunk> chunks = plan_chunks(clouds[k], settings, 0.03f);
        expect_same_plan(chunks, plan_chunks(clouds[k], explicit_grid(n[0], n[1], n[2]), 0.03f));
        EXPECT_GT(chunks.size(), 1u);
    }
}

// Grids of up to 2^32 cells keep distinct keys and are sized by the cells the points reach; one
// more cell than the keys can number is an allocation failure.
TEST(ChunkPlanner, HugeExplicitGrids) {
    const uint32_t most = std::numeric_limits<uint32_t>::max();
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.f}, {1e9f, 0.f, 0.f}};
    std::vector<Chunk> chunks = plan_chunks(cloud, explicit_grid(most, 1, 1), 0.03f);
    EXPECT_EQ(chunk_ids(chunks), (Ids{0, most - 1}));

    cloud.points = {{0.f, 0.f, 0.f}, {1e4f, 1e4f, 0.f}};
    chunks = plan_chunks(cloud, explicit_grid(65536, 65536, 1), 0.03f);
    EXPECT_EQ(chunk_ids(chunks), (Ids{0, most}));

    EXPECT_THROW(plan_chunks(cloud, explicit_grid(most, 2, 1), 0.03f), std::bad_alloc);
    EXPECT_THROW(plan_chunks(cloud, explicit_grid(most, most, most), 0.03f), std::bad_alloc);
    EXPECT_THROW(plan_chunks(cloud, explicit_grid(1, 65536, 65537), 0.03f), std::bad_alloc);
}

}  // namespace
}  // namespace vanto::tamsel
