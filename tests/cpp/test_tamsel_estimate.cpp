#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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

// A flat square of 3000 points and, apart from it, a cube of 3000: every point of the square is
// flat at the first candidate, none of the cube at any, so the median chosen value of the whole
// cloud lies halfway between the first and the last candidate.
PointCloud square_and_cube() {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    PointCloud cloud;
    for (int i = 0; i < 3000; ++i) cloud.points.push_back({unit(rng), unit(rng), 0.f});
    for (int i = 0; i < 3000; ++i) {
        cloud.points.push_back({2.f + 0.1f * unit(rng), 0.1f * unit(rng), 0.1f * unit(rng)});
    }
    return cloud;
}

float squared_distance(const Point3f& q, const Point3f& p) {
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// The spacings and the counts within epsilon of the sampled points, by brute force over every
// finite point: their medians are the base spacing and tau0.
void expect_sample_medians(const PointCloud& cloud, const ParameterEstimate& e,
                           uint32_t sample_size, uint32_t seed) {
    std::vector<uint32_t> finite;
    for (uint32_t id = 0; id < cloud.points.size(); ++id) {
        if (is_finite(cloud.points[id])) finite.push_back(id);
    }
    std::vector<float> spacings, counts, dist_sq(finite.size());
    for (uint32_t id : sample_ids(finite, std::min<uint32_t>(sample_size, finite.size()), seed)) {
        for (std::size_t i = 0; i < finite.size(); ++i) {
            dist_sq[i] = squared_distance(cloud.points[id], cloud.points[finite[i]]);
        }
        const auto count =
            std::count_if(dist_sq.begin(), dist_sq.end(), [&](float d) { return d < e.epsilon; });
        counts.push_back(static_cast<float>(count));
        std::nth_element(dist_sq.begin(), dist_sq.begin() + 7, dist_sq.end());
        spacings.push_back(std::sqrt(dist_sq[7]));
    }
    EXPECT_EQ(e.base_spacing, median_of(spacings));
    EXPECT_EQ(e.tau0, median_of(counts));
}

// The flatness test has counted the points within reach of each candidate it tried; the counts
// at epsilon are the same whether epsilon is the first candidate, a later one, or lies between
// two.
TEST(EstimateParameters, MedianSpacingAndCountOfTheSample) {
    const PointCloud box = box_faces_with_copies();
    for (uint32_t sample_size : {2000u, 2001u}) {
        const ParameterEstimate e = estimate_parameters(box, sample_size, 4, 8);
        EXPECT_EQ(e.epsilon, e.base_spacing);
        expect_sample_medians(box, e, sample_size, 4);
    }
    // Without one point of the square, the last candidate; with all points, halfway.
    const PointCloud apart = square_and_cube();
    const ParameterEstimate last = estimate_parameters(apart, 5999, 4, 8);
    EXPECT_EQ(last.epsilon, last.base_spacing * 10.f);
    expect_sample_medians(apart, last, 5999, 4);
    const ParameterEstimate between = estimate_parameters(apart, 6000, 4, 8);
    EXPECT_EQ(between.epsilon, (between.base_spacing + between.base_spacing * 10.f) * 0.5f);
    expect_sample_medians(apart, between, 6000, 4);
}

}  // namespace
}  // namespace vanto::tamsel
