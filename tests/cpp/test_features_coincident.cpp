#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "common/geometry.hpp"
#include "features/pcd_features.hpp"
#include "features/radius_query.hpp"

namespace vanto::features {
namespace {

// Random points with clusters of coincident rows, some across the blocks of a team of 8, and
// points that differ only in the sign of a zero.
std::vector<float> rows_with_clusters() {
    const std::size_t n = 2000;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    std::vector<float> rows(3 * n);
    for (float& v : rows) v = u(rng);
    const auto copy_row = [&](std::size_t to, std::size_t from) {
        for (int a = 0; a < 3; ++a) rows[3 * to + a] = rows[3 * from + a];
    };
    for (std::size_t i = 100; i < 200; ++i) copy_row(i, 50);
    for (std::size_t i = 240; i < 260; ++i) copy_row(i, n - 1);
    for (std::size_t i = 300; i < 306; ++i) copy_row(i, 7);
    for (std::size_t i = 500; i < 504; ++i) {
        rows[3 * i] = i % 2 == 0 ? 0.f : -0.f;
        rows[3 * i + 1] = rows[3 * i + 2] = 0.5f;
    }
    return rows;
}

// Row i's features computed on their own: the scatter about the point of its neighbours in the
// order of the query.
void plain_features(const float* rows, uint32_t i, const VoxelHashIndex& index, float radius,
                    float voxel_size, float* values, float* normal) {
    const float* p = rows + 3 * std::size_t{i};
    ScatterSum sum;
    for (uint32_t j : radius_neighbors(radius, p[0], p[1], p[2], voxel_size, index, rows)) {
        const float* q = rows + 3 * std::size_t{j};
        sum.add(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
    }
    const SymmetricEigen eigen = solve_symmetric_3x3(sum.matrix());
    for (int k = 0; k < 3; ++k) {
        values[k] = eigen.values[k];
        normal[k] = eigen.vectors(k, 0);
    }
}

class CoincidentFeatures : public ::testing::TestWithParam<unsigned> {};

// Coincident points share one computation; each row is still bit for bit its own.
TEST_P(CoincidentFeatures, EveryRowIsItsPlainComputation) {
    const std::vector<float> rows = rows_with_clusters();
    const auto n = static_cast<uint32_t>(rows.size() / 3);
    for (const float radius : {0.05f, 0.1f, 0.25f}) {
        const float voxel_size = 0.1f;
        const VoxelHashIndex index =
            build_voxel_index(rows.data(), n, 1.f / voxel_size, GetParam());
        std::vector<float> values(3 * n), normals(3 * n);
        pcd_features(radius, voxel_size, rows.data(), n, index, {values.data(), normals.data()},
                     nullptr, GetParam());
        for (uint32_t i = 0; i < n; ++i) {
            float want_values[3], want_normal[3];
            plain_features(rows.data(), i, index, radius, voxel_size, want_values, want_normal);
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(values[3 * i + k], want_values[k]) << i;
                ASSERT_EQ(normals[3 * i + k], want_normal[k]) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, CoincidentFeatures, ::testing::Values(1u, 3u, 8u));

}  // namespace
}  // namespace vanto::features
