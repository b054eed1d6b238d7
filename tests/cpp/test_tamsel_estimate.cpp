#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

#include "tamsel/parameter_estimation.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Three noisy faces of a box, copies of some of their points (searches from coincident points
// are made once) and rows with a NaN coordinate (left out of the sample).
PointCloud box_faces_with_copies() {
    std::mt19937 rng(31);
    PointCloud cloud;
    testing::add_patch(cloud, rng, {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 1.2f, 1.f,
                       0.015f, 0.002f);
    testing::add_patch(cloud, rng, {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, 1.2f, 0.8f,
                       0.015f, 0.002f);
    testing::add_patch(cloud, rng, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}, 1.f, 0.8f,
                       0.015f, 0.002f);
    const auto n = static_cast<uint32_t>(cloud.points.size());
    for (uint32_t id = 0; id < n; id += 7) {
        for (uint32_t copy = 0; copy < 1 + id % 3; ++copy) cloud.points.push_back(cloud.points[id]);
    }
    for (uint32_t id = 3; id < cloud.points.size(); id += 11) cloud.points[id].y = kNaN;
    return cloud;
}

bool same_proposal(const ParameterEstimate& a, const ParameterEstimate& b) {
    return std::memcmp(&a.epsilon, &b.epsilon, sizeof a.epsilon) == 0 && a.tau == b.tau &&
           std::memcmp(&a.alpha_deg, &b.alpha_deg, sizeof a.alpha_deg) == 0 &&
           a.sample_size_used == b.sample_size_used &&
           std::memcmp(&a.tau0, &b.tau0, sizeof a.tau0) == 0 &&
           std::memcmp(&a.base_spacing, &b.base_spacing, sizeof a.base_spacing) == 0;
}

// Every sampled point's values depend on that point alone and the lists keep the sample's order,
// so the proposal is the same, bit for bit, on any number of threads.
TEST(EstimateParameters, SameProposalOnAnyNumberOfThreads) {
    const PointCloud cloud = box_faces_with_copies();
    for (uint32_t sample_size : {1u, 3000u, 1000000u}) {
        const ParameterEstimate one = estimate_parameters(cloud, sample_size, 9, 1);
        EXPECT_GT(one.tau, 3u);
        for (unsigned threads : {3u, 8u}) {
            EXPECT_TRUE(same_proposal(estimate_parameters(cloud, sample_size, 9, threads), one))
                << sample_size << " on " << threads;
        }
    }
}

}  // namespace
}  // namespace vanto::tamsel
