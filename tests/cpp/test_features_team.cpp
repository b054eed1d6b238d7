#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "features/point_team.hpp"

namespace vanto::features {
namespace {

// Visits a block in descending order, to show that the team does not rely on the order.
const auto visit_descending = [](PointBlock block, const auto& f) {
    for (uint32_t i = block.end; i > block.begin; --i) f(i - 1);
};

class PointTeam : public ::testing::TestWithParam<unsigned> {};

TEST_P(PointTeam, ProcessesEveryPointOnceAndCountsAll) {
    const uint32_t n = 20000;  // blocks enough for every member
    std::vector<std::atomic<int>> seen(n);
    ProgressCore progress;
    progress.reset(n);
    run_point_team(n, &progress, GetParam(), visit_descending, [&](uint32_t i) { ++seen[i]; });
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << i;
    EXPECT_EQ(progress.done.load(), n);
    run_point_team(n, nullptr, GetParam(), visit_descending, [&](uint32_t i) { ++seen[i]; });
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 2) << i;
}

// The first point processed requests the cancel, and every point waits for it before it ends,
// so each member finishes at most the point it was processing and skips the rest.
TEST_P(PointTeam, CancelSkipsEveryLaterPoint) {
    const uint32_t n = 20000;
    std::atomic<int64_t> processed{0};
    ProgressCore progress;
    progress.reset(n);
    run_point_team(n, &progress, GetParam(), visit_descending, [&](uint32_t) {
        if (processed.fetch_add(1) == 0) progress.request_cancel();
        while (!progress.cancelled()) {
        }
    });
    EXPECT_TRUE(progress.cancelled());
    EXPECT_EQ(progress.done.load(), processed.load());
    EXPECT_LE(processed.load(), static_cast<int64_t>(GetParam()));
}

// The first point processed throws, and every other point waits until the team has seen the
// failure, so the members skip all but the points they were processing.
TEST_P(PointTeam, FirstFailureStopsTheTeamAndIsRethrown) {
    const uint32_t n = 20000;
    std::atomic<int64_t> calls{0}, processed{0};
    ProgressCore progress;
    progress.reset(n);
    TeamControl team;
    team.progress = &progress;
    const auto process = [&](uint32_t i) {
        if (calls.fetch_add(1) == 0) throw std::runtime_error("point " + std::to_string(i));
        while (!team.failed.load()) {
        }
        ++processed;
    };
    try {
        run_point_team(n, team, GetParam(), visit_descending, process);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("point ", 0), 0u);
    }
    EXPECT_LT(processed.load(), static_cast<int64_t>(GetParam()));
    EXPECT_EQ(progress.done.load(), processed.load());
}

TEST_P(PointTeam, RunRethrowsTheFirstFailure) {
    EXPECT_THROW(run_point_team(100, nullptr, GetParam(), visit_descending,
                                [](uint32_t) { throw std::runtime_error("failed"); }),
                 std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Threads, PointTeam, ::testing::Values(1u, 3u, 8u));

}  // namespace
}  // namespace vanto::features
