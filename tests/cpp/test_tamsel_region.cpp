/*
 * Tests plane refitting and the fit check for regions. Refitting an empty region resets it to a
 * zero centroid with a +z normal. Refitting a flat grid recovers its mean and plane and leaves the
 * members unchanged. The fit check rejects empty regions and NaN normals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tamsel/region.hpp"

namespace vanto::tamsel {
namespace {

TEST(Region, RefitOfAnEmptyRegion) {
    PointCloud cloud;
    Region region{{1.f, 2.f, 3.f}, {1.f, 0.f, 0.f}, {}};
    refit_region_plane(region, cloud);
    EXPECT_EQ(region.centroid.x, 0.f);
    EXPECT_EQ(region.centroid.z, 0.f);
    EXPECT_EQ(region.normal.z, 1.f);
}

TEST(Region, RefitFindsThePlaneAndKeepsTheMembers) {
    PointCloud cloud;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) cloud.points.push_back({0.1f * i, 0.1f * j, 2.f});
    }
    Region region{{}, {}, {}};
    for (uint32_t i = 0; i < cloud.points.size(); ++i) region.members.push_back(i);
    refit_region_plane(region, cloud);
    // Grid x values run from 0 to 0.9 in steps of 0.1, so their mean is 0.45.
    EXPECT_NEAR(region.centroid.x, 0.45f, 1e-6f);
    EXPECT_NEAR(region.centroid.z, 2.f, 1e-6f);
    EXPECT_NEAR(std::fabs(region.normal.z), 1.f, 1e-6f);
    EXPECT_EQ(region.members.size(), 100u);
}

// With epsilon 0.5 and a limit of 1.5 the mean plane distance may be 0.75 exactly.
TEST(Region, FitCheckIsInclusiveAtTheLimit) {
    PointCloud cloud;
    cloud.points = {{0.f, 0.f, 0.75f}, {1.f, 0.f, -0.75f}};
    Region region{{0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, {0, 1}};
    // Both points lie 0.75 from z = 0, and 0.5 × 1.5 = 0.75 passes, while 0.5 × 1.49 = 0.745
    // fails.
    EXPECT_TRUE(region_fit_ok(region, cloud, 0.5f, 1.5f));
    EXPECT_FALSE(region_fit_ok(region, cloud, 0.5f, 1.49f));
    region.members.clear();
    EXPECT_FALSE(region_fit_ok(region, cloud, 0.5f, 1.5f));
    Region with_nan{{0.f, 0.f, 0.f}, {0.f, 0.f, std::numeric_limits<float>::quiet_NaN()}, {0}};
    EXPECT_FALSE(region_fit_ok(with_nan, cloud, 0.5f, 1.5f));
}

}  // namespace
}  // namespace vanto::tamsel
