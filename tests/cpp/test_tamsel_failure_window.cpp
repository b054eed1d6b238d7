#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tamsel/failure_window.hpp"

namespace vanto::tamsel {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

FailureWindow replayed(uint32_t length, const std::vector<int>& history) {
    FailureWindow window(length);
    for (int failed : history) window.record(failed != 0);
    return window;
}

TEST(FailureWindow, RateOfTheLastEntries) {
    FailureWindow window(4);
    EXPECT_EQ(window.rate(), 0.0);
    for (bool failed : {true, false, true}) window.record(failed);
    EXPECT_FALSE(window.full());
    EXPECT_DOUBLE_EQ(window.rate(), 2.0 / 3.0);
    window.record(false);
    EXPECT_TRUE(window.full());
    EXPECT_EQ(window.rate(), 0.5);
    window.record(true);  // replaces the oldest, a failure
    EXPECT_EQ(window.rate(), 0.5);
    window.record(true);  // replaces a success
    EXPECT_EQ(window.rate(), 0.75);
}

TEST(FailureWindow, ALengthBelowOneIsOne) {
    for (uint32_t length : {0u, 1u}) {
        FailureWindow window(length);
        window.record(false);
        EXPECT_TRUE(window.full());
        window.record(true);
        EXPECT_EQ(window.rate(), 1.0);
    }
}

struct StopCase {
    const char* name;
    uint32_t length;
    std::vector<int> history;  // oldest first
    float threshold;
    uint32_t expected;
};

class FailUntilStop : public ::testing::TestWithParam<StopCase> {};

// The count equals the failures that recording one at a time takes until the stop test holds,
// and the window ends as full and at the same rate as after recording them.
TEST_P(FailUntilStop, CountsTheFailuresThatWouldStopTheLoop) {
    const StopCase& c = GetParam();
    FailureWindow reference = replayed(c.length, c.history);
    uint32_t recorded = 0;
    while (!(reference.full() && !(reference.rate() < c.threshold))) {
        reference.record(true);
        ++recorded;
    }
    FailureWindow window = replayed(c.length, c.history);
    EXPECT_EQ(window.fail_until_stop(c.threshold), c.expected);
    EXPECT_EQ(recorded, c.expected);
    EXPECT_TRUE(window.full());
    EXPECT_EQ(window.rate(), reference.rate());
}

// A window of 8 holding, oldest first, 0 1 0 0 1 1 1 1 (rate 0.625), also after three older
// entries have left it.
const std::vector<int> kMixed = {0, 1, 0, 0, 1, 1, 1, 1};
const std::vector<int> kMixedWrapped = {1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, FailUntilStop,
    ::testing::Values(
        // Filling: five failures fill it (6/8), then the oldest 0, 1, 0 are replaced.
        StopCase{"still_filling", 8, {0, 1, 0}, 0.9f, 8},
        StopCase{"still_filling_nan_threshold", 8, {0, 1, 0}, kNaN, 5},
        StopCase{"empty", 8, {}, 0.9f, 8},
        // Full: 0.75 after the first replacement, still 0.75 after the second (a failure
        // replaced), 0.875 after the third, before the last success is reached.
        StopCase{"full_crossing_partway", 8, kMixed, 0.8f, 3},
        StopCase{"full_crossing_partway_wrapped", 8, kMixedWrapped, 0.8f, 3},
        StopCase{"full_nan_threshold", 8, kMixed, kNaN, 0},
        StopCase{"full_already_stopping", 8, {1, 1, 1, 1, 1, 1, 1, 0}, 0.875f, 0},
        StopCase{"full_of_successes", 8, {0, 0, 0, 0, 0, 0, 0, 0}, 0.999f, 8},
        // Threshold 1 takes every success out: the last one is the fourth oldest.
        StopCase{"threshold_one", 8, kMixed, 1.f, 4},
        StopCase{"threshold_one_wrapped", 8, kMixedWrapped, 1.f, 4},
        StopCase{"threshold_one_filling", 8, {1, 0}, 1.f, 8},
        StopCase{"window_of_one_empty", 1, {}, 0.9f, 1},
        StopCase{"window_of_one_success", 1, {1, 0}, 0.9f, 1},
        StopCase{"window_of_one_failure", 1, {0, 1}, 1.f, 0},
        StopCase{"window_of_zero", 0, {}, 0.5f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vanto::tamsel
