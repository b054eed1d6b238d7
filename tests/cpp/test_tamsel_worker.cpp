#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vanto::tamsel
