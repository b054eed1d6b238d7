#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto {

/// A set of dense ids 0 .. n-1 that empties in constant time: an id is in the set when its stamp
/// equals the current round, and `clear` starts a new round. When the rounds run out of `Stamp`
/// values, one clear wipes every stamp.
template <typename Stamp>
class BasicStampSet {
  public:
    explicit BasicStampSet(std::size_t n = 0) : stamps_(n, 0) {}

    /// Empties the set and makes room for the ids 0 .. n-1.
    void reset(std::size_t n) {
        stamps_.assign(n, 0);
        round_ = 1;
    }

    /// Empties the set.
    void clear() {
        if (++round_ == 0) {  // the stamps wrapped: forget every old round
            std::fill(stamps_.begin(), stamps_.end(), 0);
            round_ = 1;
        }
    }

    /// Adds `id`; returns true when it was not in the set yet.
    bool insert(uint32_t id) {
        if (stamps_[id] == round_) return false;
        stamps_[id] = round_;
        return true;
    }

  private:
    std::vector<Stamp> stamps_;
    Stamp round_ = 1;
};

using StampSet = BasicStampSet<uint32_t>;

}  // namespace vanto
