#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

namespace vanto::tamsel {

/// A set of dense ids below a fixed bound, starting full: a vector of the ids in the set with the
/// position of each id in it, so that a membership test, an insertion, a removal and the pick of
/// the id at a position all take constant time. Removal moves the last id into the gap, so the
/// order of the ids carries no meaning.
class RemainingSet {
  public:
    /// The set of all ids 0 .. n-1.
    explicit RemainingSet(uint32_t n = 0) : items_(n), position_(n) {
        std::iota(items_.begin(), items_.end(), 0u);
        std::iota(position_.begin(), position_.end(), 0u);
    }

    bool contains(uint32_t id) const { return position_[id] != kAbsent; }
    uint32_t size() const { return static_cast<uint32_t>(items_.size()); }
    bool empty() const { return items_.empty(); }

    /// The id at `position` (< size()).
    uint32_t at(uint32_t position) const { return items_[position]; }

    /// The ids in the set, in their current order.
    const std::vector<uint32_t>& items() const { return items_; }

    /// Adds `id`, which must not be in the set.
    void insert(uint32_t id) {
        position_[id] = size();
        items_.push_back(id);
    }

    /// Removes `id`, which must be in the set.
    void erase(uint32_t id) {
        const uint32_t position = position_[id];
        const uint32_t last = items_.back();
        items_[position] = last;
        position_[last] = position;
        items_.pop_back();
        position_[id] = kAbsent;
    }

  private:
    static constexpr uint32_t kAbsent = UINT32_MAX;
    std::vector<uint32_t> items_;
    std::vector<uint32_t> position_;
};

}  // namespace vanto::tamsel
