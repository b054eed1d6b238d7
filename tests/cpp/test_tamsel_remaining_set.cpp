#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "tamsel/remaining_set.hpp"

namespace vanto::tamsel {
namespace {

void expect_same(const RemainingSet& set, const std::set<uint32_t>& reference, uint32_t bound) {
    ASSERT_EQ(set.size(), reference.size());
    EXPECT_EQ(set.empty(), reference.empty());
    std::vector<uint32_t> items = set.items();
    for (uint32_t k = 0; k < set.size(); ++k) EXPECT_EQ(set.at(k), items[k]);
    std::sort(items.begin(), items.end());
    EXPECT_TRUE(std::equal(items.begin(), items.end(), reference.begin(), reference.end()));
    for (uint32_t id = 0; id < bound; ++id) EXPECT_EQ(set.contains(id), reference.count(id) == 1);
}

TEST(RemainingSet, StartsWithEveryIdInOrder) {
    const RemainingSet set(5);
    EXPECT_EQ(set.items(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(RemainingSet().empty());
}

// Removals of the first, a middle and the last id, re-insertions and emptying it, at random,
// agree with an ordered set.
TEST(RemainingSet, AgreesWithAnOrderedSet) {
    constexpr uint32_t kBound = 64;
    std::mt19937 rng(5);
    RemainingSet set(kBound);
    std::set<uint32_t> reference;
    for (uint32_t id = 0; id < kBound; ++id) reference.insert(id);
    for (int step = 0; step < 4000; ++step) {
        const uint32_t id = rng() % kBound;
        // Mostly removals in the first half of the run, mostly insertions in the second.
        const bool remove = (rng() % 4 != 0) == (step < 2000);
        if (remove && set.contains(id)) {
            set.erase(id);
            reference.erase(id);
        } else if (!remove && !set.contains(id)) {
            set.insert(id);
            reference.insert(id);
        }
        if (step % 100 == 0) expect_same(set, reference, kBound);
    }
    expect_same(set, reference, kBound);
    while (!set.empty()) set.erase(set.at(set.size() - 1));
    EXPECT_FALSE(set.contains(0));
}

}  // namespace
}  // namespace vanto::tamsel
