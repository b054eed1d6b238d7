#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto {

/// Sorts `items` stably by bits [first_bit, first_bit + bits) of `key(item)`, a 64-bit value
/// (first_bit + bits at most 64): least significant digit first, 11 bits a digit, the counts of
/// every digit taken in one read of the items. Items whose sorted bits are equal keep their
/// order. Allocates one copy of the items.
template <typename T, typename Key>
void radix_sort(std::vector<T>& items, unsigned first_bit, unsigned bits, const Key& key) {
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    const unsigned digits = (bits + kDigitBits - 1) / kDigitBits;
    const uint64_t field_mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const auto digit = [&](const T& item, unsigned d) {
        const uint64_t field = (key(item) >> first_bit) & field_mask;
        return static_cast<std::size_t>(field >> (d * kDigitBits)) & (kBuckets - 1);
    };
    std::vector<std::size_t> start(digits * kBuckets, 0);
    for (const T& item : items) {
        for (unsigned d = 0; d < digits; ++d) ++start[d * kBuckets + digit(item, d)];
    }
    std::vector<T> sorted(items.size());
    for (unsigned d = 0; d < digits; ++d) {
        std::size_t* bucket = start.data() + d * kBuckets;
        std::size_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t count = bucket[b];
            bucket[b] = sum;
            sum += count;
        }
        for (const T& item : items) sorted[bucket[digit(item, d)]++] = item;
        items.swap(sorted);
    }
}

}  // namespace vanto
