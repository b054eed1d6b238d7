/*
 * Each case builds a small scene whose point 0 is the seed, indexes it in a k-d tree and checks
 * whether passes_seed_gating accepts that seed under the case's GrowParams. The scenes cover a
 * flat square patch, a straight line, points stacked on one spot and a cloud of three points.
 * Parameter changes switch off the planarity minimum, switch off gating or set the minimum to NaN.
 * A line fails by default but passes once the planarity minimum is zero, so the planarity test is
 * what rejects it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tamsel/seed_gating.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

using testing::with;

// A NaN minimum makes every comparison false, and the last case expects such a minimum to reject
// even the flat patch.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The name becomes the test's name suffix, so it may hold only letters, digits and underscores;
// passes is the result expected from the gate.
struct GatingCase {
    const char* name;
    std::vector<Point3f> points;
    GrowParams params;
    bool passes;
};

std::vector<Point3f> flat_grid() {
    // The seed goes first so that it sits at index 0; the 21 by 21 grid that follows spans [0, 1]
    // squared at a spacing of 0.05, giving 442 points in all.
    std::vector<Point3f> points = {{0.5f, 0.5f, 0.f}};
    for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 20; ++j) points.push_back({0.05f * i, 0.05f * j, 0.f});
    }
    return points;
}

std::vector<Point3f> straight_line() {
    std::vector<Point3f> points;
    // With i = 0 the x value is 0.5 + 0.01 * (-20) = 0.3, so the seed is one end of 40 collinear
    // points running from 0.3 to 0.69.
    for (int i = 0; i < 40; ++i) points.push_back({0.5f + 0.01f * (i - 20), 0.f, 0.f});
    return points;
}

class SeedGating : public ::testing::TestWithParam<GatingCase> {};

TEST_P(SeedGating, JudgesTheSeedsNeighbourhood) {
    PointCloud cloud;
    cloud.points = GetParam().points;
    // The tree is built only after the points are copied into the cloud, because it indexes
    // cloud.points.
    const PointCloudKdTree tree(cloud.points);
    std::vector<Neighbour> buffer;
    // Index 0 is each scene's seed, and the buffer is scratch space for the neighbour search.
    EXPECT_EQ(passes_seed_gating(0, cloud, tree, GetParam().params, buffer), GetParam().passes);
}

// Test names come from GatingCase::name through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeedGating,
    ::testing::Values(GatingCase{"flat_patch", flat_grid(), GrowParams{}, true},
                      GatingCase{"straight_line", straight_line(), GrowParams{}, false},
                      GatingCase{"straight_line_without_planarity_minimum", straight_line(),
                                 with([](GrowParams& p) { p.seed_planarity_min = 0.f; }), true},
                      GatingCase{"all_at_the_seed",
                                 std::vector<Point3f>(12, Point3f{1.f, 1.f, 1.f}), GrowParams{},
                                 false},
                      GatingCase{"too_few_neighbours",
                                 {{0.f, 0.f, 0.f}, {0.01f, 0.f, 0.f}, {0.f, 0.01f, 0.f}},
                                 GrowParams{},
                                 false},
                      GatingCase{"gating_off",
                                 {{0.f, 0.f, 0.f}},
                                 with([](GrowParams& p) { p.enable_seed_gating = false; }),
                                 true},
                      GatingCase{"nan_planarity_minimum", flat_grid(),
                                 with([](GrowParams& p) { p.seed_planarity_min = kNaN; }), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vanto::tamsel
