/*
 * These tests cover chunk_worker's helpers: which chunk lines stage three writes, how cores are
 * shared among chunk threads, and whether point normals depend on the thread count. lines_written
 * collects every k from 1 to n for which writes_chunk_line is true.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "common/geometry.hpp"
#include "tamsel/chunk_worker.hpp"
#include "tamsel/point_normals.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

std::vector<uint32_t> lines_written(uint32_t n) {
    std::vector<uint32_t> ks;
    for (uint32_t k = 1; k <= n; ++k) {
        if (writes_chunk_line(k, n)) ks.push_back(k);
    }
    return ks;
}

// Up to 19 chunks every line is written; 25 chunks write the first, the even ones and the last; 50
// write the first and every fifth.
TEST(ChunkWorker, StageThreeLineSchedule) {
    EXPECT_EQ(lines_written(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(lines_written(19).size(), 19u);
    EXPECT_EQ(lines_written(25),
              (std::vector<uint32_t>{1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 25}));
    EXPECT_EQ(lines_written(50), (std::vector<uint32_t>{1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
}

// Fewer chunks than cores share out every core, at least one each; more chunks get one each.
TEST(ChunkWorker, ChunkThreadsShareTheCores) {
    // The cases cover fewer chunks than cores, exactly as many, more, and a single core.
    for (const auto& [n, cores] :
         {std::pair{1u, 8u}, {3u, 8u}, {4u, 8u}, {7u, 8u}, {8u, 8u}, {18u, 8u}, {5u, 1u}}) {
        unsigned total = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const unsigned t = chunk_threads(j, n, cores);
            EXPECT_GE(t, 1u);
            // For 3 chunks on 8 cores the bound is 8 / 3 + 1 = 3, so shares such as 3, 3, 2 still
            // add up to 8.
            EXPECT_LE(t, cores / n + 1);
            total += t;
        }
        // With 18 chunks on 8 cores the total is 18, one thread each; with 5 chunks on 1 core it
        // is 5.
        EXPECT_EQ(total, std::max(n, cores)) << n << " chunks, " << cores << " cores";
    }
}

// The normals come out the same, bit for bit, on one thread and on several, and each is the
// point's own estimate.
TEST(ChunkWorker, NormalsOnSeveralThreadsMatchOneThread) {
    PointCloud cloud;
    // The fixed seed makes the patch the same on every run.
    std::mt19937 rng(3);
    testing::add_patch(cloud, rng, {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 1.f, 1.f,
                       0.02f, 0.003f);
    const PointCloudKdTree tree(cloud.points);
    // The normals come back one per id in tree storage order, which is why one[k] pairs with
    // ids[k].
    const std::vector<uint32_t> ids = tree.storage_ids();
    const std::vector<Point3f> one = compute_point_normals(cloud, tree, ids, 0.01f, 1);
    ASSERT_EQ(one.size(), ids.size());
    // Only every 97th point is checked against its own estimate.
    for (std::size_t k = 0; k < ids.size(); k += 97) {
        const Point3f own =
            scatter_normal(neighbourhood_scatter(tree, cloud.points[ids[k]], 0.01f));
        // memcmp compares bits, so even a sign of zero or a NaN payload must agree, which is
        // stricter than float ==.
        EXPECT_EQ(std::memcmp(&one[k], &own, sizeof(Point3f)), 0) << k;
    }
    for (unsigned threads : {2u, 3u, 8u}) {
        const std::vector<Point3f> many = compute_point_normals(cloud, tree, ids, 0.01f, threads);
        ASSERT_EQ(many.size(), one.size());
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(Point3f)), 0) << threads;
    }
}

}  // namespace
}  // namespace vanto::tamsel
