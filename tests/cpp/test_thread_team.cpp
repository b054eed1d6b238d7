/*
 * The tests check for_each_block, which splits items into blocks on a team of threads, passes a
 * slot below the thread count and rethrows a worker's exception. They also check allocating, which
 * turns std::bad_alloc into a message naming a structure and its count, and threads_for, which
 * sizes a team from an item count and a per-thread share.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/out_of_memory.hpp"
#include "common/thread_team.hpp"

namespace vanto {
namespace {

TEST(ForEachBlock, CoversEveryItemOnceWithSlotsBelowTheThreads) {
    for (unsigned threads : {1u, 3u, 8u}) {
        // The counters are atomic because blocks run on several threads at once.
        std::vector<std::atomic<int>> seen(1000);
        std::atomic<bool> slot_ok{true};
        for_each_block(seen.size(), 7, threads, [&](unsigned slot, std::size_t b, std::size_t e) {
            // 1000 items in blocks of 7 give 142 full blocks and a last block of 6.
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
                                    // With one item per block, b is the item itself, so exactly
                                    // one block throws.
                                    if (b == 57) throw std::runtime_error("block 57");
                                }),
                 std::runtime_error);
}

// The message of the allocation failure that `build` raises inside allocating(), or "none".
template <typename Build>
std::string failure_text(const LargeStructure& structure, uint64_t count, Build build) {
    // A std::bad_alloc escaping allocating is caught and its message returned; normal completion
    // returns "none".
    try {
        allocating(structure, count, build);
    } catch (const std::bad_alloc& e) {
        return e.what();
    }
    return "none";
}

TEST(Allocating, NamesTheStructureWhoseAllocationFailedOnAnyThreadOfItsTeam) {
    for (unsigned threads : {1u, 4u}) {
        // Builds a callable that runs a team of `threads` and throws `failure` from block 57 only.
        const auto team_throwing = [threads](auto failure) {
            return [threads, failure] {
                for_each_block(100, 1, threads, [&](unsigned, std::size_t b, std::size_t) {
                    if (b == 57) throw failure;
                });
            };
        };
        // A plain bad_alloc is renamed after the outer structure, with 12345 and the word "points"
        // in the message.
        EXPECT_EQ(failure_text(kVoxelIndex, 12345, team_throwing(std::bad_alloc())),
                  "not enough memory for the voxel index of 12345 points");
        // A structure within the one that failed keeps its own name.
        EXPECT_EQ(failure_text(kContactMap, 4, team_throwing(OutOfMemory(kChunkBuffers, 1))),
                  "not enough memory for the chunk buffers of 1 chunk");
    }
}

TEST(ThreadsFor, GivesEachThreadItsShareAndKeepsWithinTheTeam) {
    // No items still gets one thread; 250 items at 100 each give 2, so a partial share adds no
    // thread; the team size caps at 8, and a zero share takes the whole team of 3.
    EXPECT_EQ(threads_for(0, 100, 8), 1u);
    EXPECT_EQ(threads_for(250, 100, 8), 2u);
    EXPECT_EQ(threads_for(10000, 100, 8), 8u);
    EXPECT_EQ(threads_for(10000, 0, 3), 3u);
}

}  // namespace
}  // namespace vanto
