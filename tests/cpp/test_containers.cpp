#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "common/flat_id_map.hpp"
#include "common/stamp_set.hpp"

namespace vanto {
namespace {

// Filled far beyond its expected size with scattered and clustered ids, the map answers like a
// node-based map.
TEST(FlatIdMap, AgreesWithAStandardMapWhileGrowing) {
    std::mt19937 rng(3);
    FlatIdMap map(4);
    std::unordered_map<uint32_t, uint32_t> reference;
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t id = i % 3 == 0 ? i : static_cast<uint32_t>(rng() % 0xFFFFFFFEu);
        const auto it = reference.try_emplace(id, i).first;
        EXPECT_EQ(map.try_emplace(id, i), it->second);
    }
    for (const auto& [id, value] : reference) EXPECT_EQ(map.find(id), value);
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t id = static_cast<uint32_t>(rng() % 0xFFFFFFFEu);
        if (!reference.count(id)) {
            EXPECT_EQ(map.find(id), FlatIdMap::kAbsent);
        }
    }
    EXPECT_EQ(FlatIdMap().find(0), FlatIdMap::kAbsent);
}

TEST(StampSet, ClearingEmptiesTheSet) {
    StampSet set(8);
    EXPECT_TRUE(set.insert(3));
    EXPECT_FALSE(set.insert(3));
    set.clear();
    EXPECT_TRUE(set.insert(3));
    EXPECT_TRUE(set.insert(5));
    set.reset(16);
    EXPECT_TRUE(set.insert(3));
    EXPECT_TRUE(set.insert(15));
}

}  // namespace
}  // namespace vanto
