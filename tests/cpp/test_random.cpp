#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/first_error.hpp"
#include "common/random.hpp"

namespace vanto {
namespace {

// Positions drawn one after another from one generator seeded with 5, computed by an independent
// implementation of MT19937 and of the rule (scale = floor((2^32 - 1) / m), draws at or above
// m * scale discarded, position = draw / scale). A given seed must always give these.
TEST(UniformPosition, GivesTheKnownPositionsOfASeed) {
    struct Draws {
        uint32_t m;
        std::vector<uint32_t> positions;
    };
    const std::vector<Draws> expected = {
        {1u, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2u, {0, 0, 1, 0, 1, 0, 1, 0}},
        {3u, {0, 2, 0, 2, 0, 1, 2, 2}},
        {7u, {3, 1, 1, 5, 6, 0, 1, 1}},
        {1000u, {414, 119, 296, 877, 628, 523, 579, 492}},
        {4294967295u,
         {2576676286u, 3143362433u, 1141684434u, 62623847u, 1222716560u, 400991182u, 1089153029u,
          3550023482u}},
    };
    std::mt19937 gen(5);
    for (const Draws& d : expected) {
        for (uint32_t want : d.positions) EXPECT_EQ(uniform_position(gen, d.m), want) << d.m;
    }
}

// The first failure is the one kept: later failures of other threads are dropped.
TEST(FirstError, KeepsTheFirstFailureOnly) {
    FirstError error;
    EXPECT_FALSE(error.failed());
    error.rethrow_if_failed();
    const auto fail = [&error](const std::string& message) {
        try {
            throw std::runtime_error(message);
        } catch (...) {
            error.capture();
        }
    };
    std::thread first(fail, "first");
    first.join();
    std::vector<std::thread> later;
    for (int t = 0; t < 4; ++t) later.emplace_back(fail, "later " + std::to_string(t));
    for (auto& thread : later) thread.join();
    EXPECT_TRUE(error.failed());
    try {
        error.rethrow_if_failed();
        FAIL() << "nothing was rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

}  // namespace
}  // namespace vanto
