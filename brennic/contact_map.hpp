#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/open_addressing.hpp"

namespace vanto::brennic {

/// Contact counts of touching pairs of regions, one entry per pair: the key packs the smaller
/// region index into the high and the larger into the low 32 bits (index order is label order,
/// so this is the pair of labels). Counts are 64-bit: a wide radius over large regions adds up
/// to far more close point pairs than 32 bits hold.
///
/// The entries lie side by side in the order they were added; an open-addressing index (linear
/// probing, at most half full) finds them. An over-segmented cloud has millions of pairs, which
/// node-based maps scatter over the heap.
class ContactMap {
  public:
    using Entry = std::pair<uint64_t, int64_t>;

    /// Adds `n` to the count of `key`, which enters with count 0 when new.
    void add(uint64_t key, int64_t n) {
        if (ring_.full_with(entries_.size())) grow();
        uint32_t& slot = slots_[find_slot(key)];
        if (slot == 0) {
            entries_.emplace_back(key, 0);
            slot = static_cast<uint32_t>(entries_.size());
        }
        entries_[slot - 1].second += n;
    }

    /// The number of pairs.
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    /// The (key, count) entries, in the order their keys were first added.
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  private:
    // The slot that holds `key`, or the empty slot where it belongs.
    std::size_t find_slot(uint64_t key) const {
        return ring_.probe(ring_.fibonacci_slot(key), [&](std::size_t i) {
            return slots_[i] == 0 || entries_[slots_[i] - 1].first == key;
        });
    }

    // Doubles the index (16 slots at first) and enters every entry again.
    void grow() {
        const std::size_t count = slots_.empty() ? 16 : 2 * slots_.size();
        slots_.assign(count, 0);
        ring_ = SlotRing(count);
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            slots_[find_slot(entries_[e].first)] = static_cast<uint32_t>(e + 1);
        }
    }

    std::vector<Entry> entries_;
    std::vector<uint32_t> slots_;  // 1 + the index of an entry, 0 for an empty slot
    SlotRing ring_;
};

}  // namespace vanto::brennic
