#pragma once

#include <cstddef>
#include <cstdint>

namespace vanto {

/// The slot arithmetic that the open-addressing tables share: a power-of-two number of slots,
/// kept at most half full, a start slot per key and linear probing from it.
class SlotRing {
  public:
    /// `count` slots, a power of two (0 for a table without slots, which must not be probed).
    explicit SlotRing(std::size_t count = 0) : count_(count), mask_(count > 0 ? count - 1 : 0) {
        for (std::size_t c = count; c > 1; c >>= 1) --shift_;
    }

    /// The smallest power of two of at least `minimum` slots that holds `entries` at most half
    /// full.
    static std::size_t count_for(std::size_t entries, std::size_t minimum) {
        std::size_t count = minimum;
        while (count < 2 * entries) count *= 2;
        return count;
    }

    std::size_t count() const { return count_; }

    /// Whether one more entry than `entries` would fill the slots beyond one half.
    bool full_with(std::size_t entries) const { return 2 * (entries + 1) > count_; }

    /// The start slot of a key by Fibonacci hashing: the top bits of key x 2^64 / phi.
    std::size_t fibonacci_slot(uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    /// The start slot of a key whose hash is already mixed: its low bits.
    std::size_t masked_slot(uint64_t hash) const { return static_cast<std::size_t>(hash) & mask_; }

    /// The first slot from `slot` on, wrapping around, for which `stop(slot)` holds (the table
    /// must hold one: an empty slot, since it is never full).
    template <typename Stop>
    std::size_t probe(std::size_t slot, const Stop& stop) const {
        while (!stop(slot)) slot = (slot + 1) & mask_;
        return slot;
    }

  private:
    std::size_t count_;
    std::size_t mask_;
    unsigned shift_ = 64;
};

}  // namespace vanto
