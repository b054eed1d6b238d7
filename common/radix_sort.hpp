#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/thread_team.hpp"

namespace vanto {

/// Sorts `items` stably by bits [first_bit, first_bit + bits) of `key(item)`, a 64-bit value
/// (first_bit + bits at most 64): least significant digit first, 11 bits a digit. Items whose
/// sorted bits are equal keep their order. The items are cut into at most 64 blocks, each
/// counted and moved on its own, on up to `threads` threads; the result does not depend on their
/// number. With one block the counts of every digit are taken in one read of the items.
/// Allocates one copy of the items.
template <typename T, typename Key>
void radix_sort(std::vector<T>& items, unsigned first_bit, unsigned bits, const Key& key,
                unsigned threads = 1) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    constexpr std::size_t kMaxBlocks = 64;
    const unsigned digits = (bits + kDigitBits - 1) / kDigitBits;
    const uint64_t field_mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const auto digit = [&](const T& item, unsigned d) {
        const uint64_t field = (key(item) >> first_bit) & field_mask;
        return static_cast<std::size_t>(field >> (d * kDigitBits)) & (kBuckets - 1);
    };
    const std::size_t n = items.size();
    const std::size_t block =
        std::max<std::size_t>(std::size_t{1} << 16, (n + kMaxBlocks - 1) / kMaxBlocks);
    const std::size_t blocks = std::max<std::size_t>(1, (n + block - 1) / block);
    // The next place of each digit value in each block: counts first, then running positions.
    std::vector<std::size_t> start(blocks * digits * kBuckets, 0);
    const auto counts_of = [&](std::size_t first, unsigned d) {
        return start.data() + ((first / block) * digits + d) * kBuckets;
    };
    // Each pass moves items between blocks, so with several blocks each pass counts its own
    // digit over the items as they lie then.
    const auto count = [&](unsigned first_digit, unsigned end_digit) {
        for_each_block(n, block, threads, [&](unsigned, std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                for (unsigned d = first_digit; d < end_digit; ++d) {
                    ++counts_of(b, d)[digit(items[i], d)];
                }
            }
        });
    };
    if (blocks == 1) count(0, digits);
    std::vector<T> sorted(n);
    for (unsigned d = 0; d < digits; ++d) {
        if (blocks > 1) count(d, d + 1);
        std::size_t sum = 0;
        for (std::size_t value = 0; value < kBuckets; ++value) {
            for (std::size_t k = 0; k < blocks; ++k) {
                std::size_t& place = counts_of(k * block, d)[value];
                const std::size_t items_here = place;
                place = sum;
                sum += items_here;
            }
        }
        for_each_block(n, block, threads, [&](unsigned, std::size_t b, std::size_t e) {
            std::size_t* place = counts_of(b, d);
            for (std::size_t i = b; i < e; ++i) sorted[place[digit(items[i], d)]++] = items[i];
        });
        items.swap(sorted);
    }
}

}  // namespace vanto
