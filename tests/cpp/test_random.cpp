#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "common/first_error.hpp"
#include "common/random.hpp"

namespace vanto {
namespace {

TEST(UniformPosition, FollowsTheFixedRule) {
    std::mt19937 a(5), b(5);
    for (uint32_t m : {1u, 2u, 3u, 7u, 1000u, 4294967295u}) {
        for (int i = 0; i < 100; ++i) {
            const uint32_t scale = UINT32_MAX / m;
            uint32_t v;
            do v = static_cast<uint32_t>(b());
            while (v >= m * scale);
            const uint32_t got = uniform_position(a, m);
            EXPECT_EQ(got, v / scale);
            EXPECT_LT(got, m);
        }
    }
}

TEST(FirstError, KeepsTheFirstFailureOnly) {
    FirstError error;
    EXPECT_FALSE(error.failed());
    error.rethrow_if_failed();
    std::vector<std::thread> team;
    for (int t = 0; t < 4; ++t) {
        team.emplace_back([&, t] {
            try {
                if (t % 2) throw std::runtime_error("failed");
            } catch (...) {
                error.capture();
            }
        });
    }
    for (auto& th : team) th.join();
    EXPECT_TRUE(error.failed());
    EXPECT_THROW(error.rethrow_if_failed(), std::runtime_error);
}

}  // namespace
}  // namespace vanto
