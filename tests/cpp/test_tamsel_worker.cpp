#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "tamsel/chunk_worker.hpp"

namespace vanto::tamsel {
namespace {

std::vector<uint32_t> lines_written(uint32_t n) {
    std::vector<uint32_t> ks;
    for (uint32_t k = 1; k <= n; ++k) {
        if (writes_chunk_line(k, n)) ks.push_back(k);
    }
    return ks;
}

TEST(ChunkWorker, StageThreeLineSchedule) {
    EXPECT_EQ(lines_written(1), (std::vector<uint32_t>{1}));
    EXPECT_EQ(lines_written(19).size(), 19u);
    EXPECT_EQ(lines_written(25),
              (std::vector<uint32_t>{1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 25}));
    EXPECT_EQ(lines_written(50), (std::vector<uint32_t>{1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}));
}

// Fewer chunks than cores share out every core, at least one each; more chunks get one each.
TEST(ChunkWorker, ChunkThreadsShareTheCores) {
    for (const auto& [n, cores] :
         {std::pair{1u, 8u}, {3u, 8u}, {4u, 8u}, {7u, 8u}, {8u, 8u}, {18u, 8u}, {5u, 1u}}) {
        unsigned total = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const unsigned t = chunk_threads(j, n, cores);
            EXPECT_GE(t, 1u);
            EXPECT_LE(t, cores / n + 1);
            total += t;
        }
        EXPECT_EQ(total, std::max(n, cores)) << n << " chunks, " << cores << " cores";
    }
}

}  // namespace
}  // namespace vanto::tamsel
