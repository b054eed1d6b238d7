#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/bounding_box.hpp"
#include "common/flat_id_map.hpp"
#include "common/open_addressing.hpp"
#include "common/radix_sort.hpp"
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
    // Overwriting keeps the size; new ids through either call count once.
    for (uint32_t i = 0; i < 5000; ++i) {
        const uint32_t id = i % 2 == 0 ? i * 3 : static_cast<uint32_t>(rng() % 0xFFFFFFFEu);
        reference[id] = i + 7;
        map.assign(id, i + 7);
    }
    EXPECT_EQ(map.size(), reference.size());
    for (const auto& [id, value] : reference) EXPECT_EQ(map.find(id), value);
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

// After as many clears as the stamps have values, stale stamps would match the new rounds again;
// the set must still start every round empty.
TEST(StampSet, StaysEmptyAfterEachClearWhenTheRoundsWrap) {
    BasicStampSet<uint8_t> set(4);
    for (int round = 0; round < 600; ++round) {
        EXPECT_TRUE(set.insert(static_cast<uint32_t>(round % 4))) << round;
        EXPECT_FALSE(set.insert(static_cast<uint32_t>(round % 4))) << round;
        set.clear();
    }
}

// The sort agrees with a stable sort on the chosen bits, whatever lies outside them.
TEST(RadixSort, AgreesWithAStableSortOnTheBitField) {
    std::mt19937_64 rng(11);
    struct Field {
        unsigned first_bit, bits;
    };
    for (const Field f : {Field{32, 30}, Field{0, 64}, Field{5, 13}, Field{0, 11}, Field{60, 4}}) {
        std::vector<uint64_t> keys(5000);
        for (uint64_t& k : keys) k = rng() & (rng() % 2 ? ~uint64_t{0} : 0xFFFF00000000FFFFull);
        const uint64_t mask = f.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << f.bits) - 1;
        const auto field = [&](uint64_t k) { return (k >> f.first_bit) & mask; };
        std::vector<uint64_t> expected = keys;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint64_t a, uint64_t b) { return field(a) < field(b); });
        radix_sort(keys, f.first_bit, f.bits, [](uint64_t k) { return k; });
        EXPECT_EQ(keys, expected) << f.first_bit << " " << f.bits;
    }
    // Several blocks, counted and moved on several threads, give the same order.
    std::vector<uint64_t> many(300000);
    for (uint64_t& k : many) k = rng() & 0xFFFF0000FFFFFFFFull;
    std::vector<uint64_t> expected = many;
    std::stable_sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) {
        return (a >> 32 & 0x3FFFFFFF) < (b >> 32 & 0x3FFFFFFF);
    });
    for (unsigned threads : {1u, 3u, 8u}) {
        std::vector<uint64_t> keys = many;
        radix_sort(
            keys, 32, 30, [](uint64_t k) { return k; }, threads);
        EXPECT_EQ(keys, expected) << threads << " threads";
    }
}

TEST(SlotRing, SizesAtMostHalfFullAndProbesAround) {
    EXPECT_EQ(SlotRing::count_for(0, 16), 16u);
    EXPECT_EQ(SlotRing::count_for(8, 16), 16u);
    EXPECT_EQ(SlotRing::count_for(9, 16), 32u);
    EXPECT_EQ(SlotRing::count_for(1, 2), 2u);
    const SlotRing ring(8);
    EXPECT_FALSE(ring.full_with(3));
    EXPECT_TRUE(ring.full_with(4));
    EXPECT_LT(ring.fibonacci_slot(~uint64_t{0}), 8u);
    EXPECT_EQ(ring.masked_slot(13), 5u);
    // Linear probing wraps from the last slot to the first.
    EXPECT_EQ(ring.probe(6, [](std::size_t s) { return s == 1; }), 1u);
}

TEST(BoundingBox, TakesFiniteValuesPerAxis) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BoundingBox box;
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(box.empty(a));
    box.include_finite_axes({1.f, nan, inf});
    box.include_finite_axes({-2.f, 3.f, nan});
    EXPECT_EQ(box.lo[0], -2.f);
    EXPECT_EQ(box.hi[0], 1.f);
    EXPECT_EQ(box.lo[1], 3.f);
    EXPECT_EQ(box.hi[1], 3.f);
    EXPECT_TRUE(box.empty(2));
    box.include({0.f, 5.f, -1.f});
    EXPECT_EQ(box.hi[1], 5.f);
    EXPECT_EQ(box.lo[2], -1.f);
    EXPECT_FALSE(box.empty(2));
}

}  // namespace
}  // namespace vanto
