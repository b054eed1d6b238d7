/*
 * Checks the shared progress table that chunk workers fill and a reader copies. prepare_chunks
 * clears the done count and any cancel request and gives each chunk a fresh growing entry.
 * publish_grow_progress writes a chunk's report only at some attempt counts, or once growing has
 * finished. finish_chunk marks the entry finished and counts it. try_snapshot copies the table
 * without ever blocking on its mutex.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tamsel/progress_state.hpp"

namespace vanto::tamsel {
namespace {

// Cancellation and a stale done count are set first, so the test shows that prepare_chunks clears
// both.
TEST(TamselProgress, PrepareGivesEveryChunkAFreshEntry) {
    ProgressState progress;
    progress.request_cancel();
    progress.done.store(9);
    progress.prepare_chunks(3);
    EXPECT_EQ(progress.done.load(), 0);
    EXPECT_EQ(progress.total.load(), 7);
    EXPECT_FALSE(progress.cancelled());
    std::vector<ChunkStatus> table;
    ASSERT_TRUE(progress.try_snapshot(table));
    ASSERT_EQ(table.size(), 3u);
    for (const ChunkStatus& s : table) {
        EXPECT_EQ(s.attempts, 0);
        EXPECT_EQ(s.fail_threshold, 0.9);
        EXPECT_EQ(s.phase, kGrowing);
    }
    // A reset leaves an empty table, which the next snapshot returns.
    progress.reset(5);
    ASSERT_TRUE(progress.try_snapshot(table));
    EXPECT_TRUE(table.empty());
}

TEST(TamselProgress, SinkPublishesEvery25thAndTheFinalReport) {
    ProgressState progress;
    progress.prepare_chunks(2);
    std::vector<ChunkStatus> table;
    // The fields are attempts, fail rate, fail threshold, remaining, regions and whether growing
    // has finished; 24 attempts on an unfinished chunk are not published.
    TamselRuntime report{24, 0.5f, 0.75f, 100, 3, false};
    publish_grow_progress(&progress, 1, report);
    ASSERT_TRUE(progress.try_snapshot(table));
    EXPECT_EQ(table[1].attempts, 0);

    report.attempts = 50;
    publish_grow_progress(&progress, 1, report);
    ASSERT_TRUE(progress.try_snapshot(table));
    EXPECT_EQ(table[1].attempts, 50);
    EXPECT_EQ(table[1].remaining, 100);
    EXPECT_EQ(table[1].regions, 3);
    EXPECT_EQ(table[1].fail_rate, 0.5);
    EXPECT_EQ(table[1].fail_threshold, 0.75);
    EXPECT_EQ(table[1].phase, kGrowing);

    // A finished report is published even at 7 attempts, which is not a publishing point.
    report = {7, 0.f, 0.9f, 0, 1, true};
    publish_grow_progress(&progress, 0, report);
    ASSERT_TRUE(progress.try_snapshot(table));
    EXPECT_EQ(table[0].attempts, 7);
    EXPECT_EQ(table[0].phase, kGrowingFinished);

    progress.finish_chunk(0);
    ASSERT_TRUE(progress.try_snapshot(table));
    EXPECT_EQ(table[0].phase, kChunkFinished);
    EXPECT_EQ(progress.done.load(), 1);

    // Entries beyond the table (emptied by a reset during the run) are dropped quietly.
    publish_grow_progress(&progress, 5, report);
    // Out of range, the table entry is skipped but the done count still rises from 1 to 2; a null
    // state is accepted without effect.
    progress.finish_chunk(5);
    EXPECT_EQ(progress.done.load(), 2);
    publish_grow_progress(nullptr, 0, report);
}

TEST(TamselProgress, SnapshotNeverWaitsForABusyTable) {
    ProgressState progress;
    progress.prepare_chunks(4);
    std::mutex m;
    std::condition_variable cv;
    bool holding = false, release = false;
    std::thread worker([&] {
        std::lock_guard<std::mutex> table_lock(progress.table_mutex());
        std::unique_lock<std::mutex> lock(m);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return holding; });
    }
    // The table starts with one entry, so the test can show that a failed snapshot clears it
    // instead of leaving stale rows.
    std::vector<ChunkStatus> table{ChunkStatus{}};
    EXPECT_FALSE(progress.try_snapshot(table));
    EXPECT_TRUE(table.empty());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_TRUE(progress.try_snapshot(table));
    EXPECT_EQ(table.size(), 4u);
}

}  // namespace
}  // namespace vanto::tamsel
