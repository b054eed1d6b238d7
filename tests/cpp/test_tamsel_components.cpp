#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "tamsel/components.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

using Groups = std::vector<std::vector<uint32_t>>;

// The components of all points of `points`, each sorted, in sorted order.
Groups components_of(const std::vector<Point3f>& points, float length_unit) {
    PointCloud cloud;
    cloud.points = points;
    Groups groups = split_connected_components(cloud, testing::all_ids(points.size()), length_unit);
    for (auto& g : groups) std::sort(g.begin(), g.end());
    std::sort(groups.begin(), groups.end());
    return groups;
}

// The chain spaced a little under one cell edge (1.1547 * 0.03 = 0.0346).
std::vector<Point3f> chain(int count, float step) {
    std::vector<Point3f> points;
    for (int i = 0; i < count; ++i) points.push_back({step * i, 0.5f * step * i, 0.f});
    return points;
}

struct Case {
    const char* name;
    std::vector<Point3f> points;
    float length_unit;
    Groups expected;
};

class Components : public ::testing::TestWithParam<Case> {};

TEST_P(Components, PartitionsIntoTouchingCells) {
    EXPECT_EQ(components_of(GetParam().points, GetParam().length_unit), GetParam().expected);
}

// With epsilon 0.8660258 the cell edge is exactly 1, so coordinates k + 0.5 sit in cell k.
constexpr float kUnitCellEpsilon = 0.8660258f;

INSTANTIATE_TEST_SUITE_P(
    Cases, Components,
    ::testing::Values(
        Case{"empty", {}, 0.03f, {}}, Case{"single_point", {{1.f, 2.f, 3.f}}, 0.03f, {{0}}},
        Case{"one_epsilon_apart", {{0.f, 0.f, 0.f}, {0.03f, 0.f, 0.f}}, 0.03f, {{0, 1}}},
        Case{"two_cells_apart",
             {{0.5f, 0.5f, 0.5f}, {2.5f, 0.5f, 0.5f}},
             kUnitCellEpsilon,
             {{0}, {1}}},
        Case{"corner_touching",
             {{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}},
             kUnitCellEpsilon,
             {{0, 1}}},
        Case{"two_groups",
             {{0.f, 0.f, 0.f},
              {0.01f, 0.f, 0.f},
              {1.f, 1.f, 0.f},
              {0.f, 0.02f, 0.f},
              {1.f, 1.02f, 0.f}},
             0.03f,
             {{0, 1, 3}, {2, 4}}},
        Case{"long_chain", chain(400, 0.03f), 0.03f, {testing::all_ids(400)}},
        // A coordinate beyond 32768 absorbs the box's padding: the axis still has one cell, and
        // neighbouring cells on the other axes still touch.
        Case{"georeferenced_point", {{40000.f, 40000.f, 40000.f}}, 0.03f, {{0}}},
        Case{"shared_large_coordinate",
             {{40000.f, 0.f, 0.f}, {40000.f, 0.04f, 0.f}, {40000.f, 1.f, 0.f}},
             0.03f,
             {{0, 1}, {2}}},
        // 3 x 65536 x 65536 cells: cell (2, 0, 0) would share the 32-bit key of cell (0, 0, 0).
        Case{"grid_beyond_32_bit_keys",
             {{0.5f, 0.5f, 0.5f}, {2.5f, 0.5f, 0.5f}, {0.5f, 65535.5f, 65535.5f}},
             kUnitCellEpsilon,
             {{0}, {1}, {2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Components, UnitCellEpsilonGivesAUnitEdge) {
    EXPECT_EQ(static_cast<float>(kUnitCellEpsilon * 1.1547), 1.f);
}

constexpr float kFloatMax = std::numeric_limits<float>::max();

struct FarRows {
    const char* name;
    std::vector<Point3f> rows;
};

class FarOutliers : public ::testing::TestWithParam<FarRows> {};

// Rows far from a cloud, such as "no data" sentinels, are pieces of their own and leave the
// cloud's pieces exactly as they are without them: the cells of the cloud's points stay where
// its own box puts them, also on the axes where a row lies within the cloud's range.
TEST_P(FarOutliers, AreAloneAndLeaveTheOthersAsTheyAre) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coordinate(0.f, 1.2f);
    std::vector<Point3f> points(3000);
    for (Point3f& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    Groups expected = components_of(points, 0.03f);
    ASSERT_GT(expected.size(), 100u);
    ASSERT_LT(expected.size(), 2900u);
    for (const Point3f& row : GetParam().rows) {
        expected.push_back({static_cast<uint32_t>(points.size())});
        points.push_back(row);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(components_of(points, 0.03f), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FarOutliers,
    ::testing::Values(
        FarRows{"no_data", {{-3.4e38f, -3.4e38f, -3.4e38f}}},
        FarRows{"far_below", {{-1e7f, -1e7f, -1e7f}}},
        FarRows{"far_on_one_axis", {{0.3f, -0.2f, 1e7f}}},
        FarRows{"float_limits",
                {{kFloatMax, kFloatMax, kFloatMax}, {-kFloatMax, -kFloatMax, -kFloatMax}}},
        FarRows{"float_limit_on_each_axis",
                {{kFloatMax, 0.1f, 0.1f}, {0.1f, -kFloatMax, 0.1f}, {0.1f, 0.1f, kFloatMax}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A point without a position is in no piece, and the finite points split as if it were absent:
// a NaN one must not join the piece at the grid's lowest cell, an infinite one must not stretch
// the grid.
TEST(Components, NonFiniteCoordinatesAreInNoPiece) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Point3f> points = {{0.f, 0.f, 0.f},   {nan, 0.f, 0.f},  {inf, 1.f, 0.f},
                                         {0.01f, 0.f, 0.f}, {-inf, nan, inf}, {5.f, 0.f, 0.f}};
    EXPECT_EQ(components_of(points, 0.03f), (Groups{{0, 3}, {5}}));

    const std::vector<Point3f> none = {{nan, nan, nan}, {inf, 0.f, 0.f}};
    EXPECT_TRUE(components_of(none, 0.03f).empty());
}

}  // namespace
}  // namespace vanto::tamsel
