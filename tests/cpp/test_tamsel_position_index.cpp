#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "tamsel/position_index.hpp"

namespace vanto::tamsel {
namespace {

// Runs of neighbouring positions and scattered ones, across many pages, answer like a node-based
// map; positions never set, also next to set ones on a used page, are absent.
TEST(PositionIndex, AgreesWithAStandardMap) {
    std::mt19937 rng(11);
    PositionIndex index(16);
    std::unordered_map<uint32_t, uint32_t> reference;
    for (uint32_t i = 0; i < 30000; ++i) {
        const uint32_t position =
            i % 2 == 0 ? 1000 + 3 * i : static_cast<uint32_t>(rng() % 50'000'000u);
        index.set(position, i);
        reference[position] = i;
    }
    for (const auto& [position, value] : reference) EXPECT_EQ(index.find(position), value);
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t position = i % 2 == 0 ? 1001 + 3 * i : static_cast<uint32_t>(rng());
        if (!reference.count(position)) {
            EXPECT_EQ(index.find(position), PositionIndex::kAbsent);
        }
    }
    EXPECT_EQ(PositionIndex().find(0), PositionIndex::kAbsent);
}

}  // namespace
}  // namespace vanto::tamsel
