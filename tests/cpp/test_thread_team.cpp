#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "common/thread_team.hpp"

namespace vanto {
namespace {

TEST(ForEachBlock, CoversEveryItemOnceWithSlotsBelowTheThreads) {
    for (unsigned threads : {1u, 3u, 8u}) {
        std::vector<std::atomic<int>> seen(1000);
        std::atomic<bool> slot_ok{true};
        for_each_block(seen.size(), 7, threads, [&](unsigned slot, std::size_t b, std::size_t e) {
            if (slot >= threads || e - b > 7) slot_ok = false;
            for (std::size_t i = b; i < e; ++i) ++seen[i];
        });
        EXPECT_TRUE(slot_ok);
        for (const auto& s : seen) ASSERT_EQ(s.load(), 1) << threads;
    }
}

TEST(ForEachBlock, RethrowsAFailureOfAnyThread) {
    EXPECT_THROW(for_each_block(100, 1, 4,
                                [](unsigned, std::size_t b, std::size_t) {
                                    if (b == 57) throw std::runtime_error("block 57");
                                }),
                 std::runtime_error);
}

TEST(ThreadsFor, GivesEachThreadItsShareAndKeepsWithinTheTeam) {
    EXPECT_EQ(threads_for(0, 100, 8), 1u);
    EXPECT_EQ(threads_for(250, 100, 8), 2u);
    EXPECT_EQ(threads_for(10000, 100, 8), 8u);
    EXPECT_EQ(threads_for(10000, 0, 3), 3u);
}

}  // namespace
}  // namespace vanto
