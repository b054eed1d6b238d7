#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanto::subsampling {

/// The points 0 .. n-1 that are still candidates, one bit each, so that the set of a few million
/// points stays in the cache while points far apart are struck out. All are candidates at first.
class CandidateSet {
  public:
    explicit CandidateSet(std::size_t n) : words_((n + 63) / 64, ~uint64_t{0}) {}

    bool contains(std::size_t i) const { return words_[i / 64] >> (i % 64) & 1; }

    void strike(std::size_t i) { words_[i / 64] &= ~(uint64_t{1} << (i % 64)); }

    void restore(std::size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }

  private:
    std::vector<uint64_t> words_;
};

}  // namespace vanto::subsampling
