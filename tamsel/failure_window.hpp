#pragma once

#include <cstdint>
#include <vector>

namespace vanto::tamsel {

/// The outcomes of the last `length` attempts of a grower (1 failed, 0 succeeded) with their sum,
/// for the rolling failure rate of its stop rule. The ring grows as it fills, so a long window
/// costs memory only once that many attempts were made.
class FailureWindow {
  public:
    /// An empty window of `length` entries, at least 1.
    explicit FailureWindow(uint32_t length) : length_(length > 1 ? length : 1) {}

    /// Records one attempt; once the window is full it replaces the oldest entry.
    void record(bool failed);

    /// Records failures until the window is full and its rate is not below `threshold` (at most
    /// 1, or NaN, which stops as soon as the window is full), and returns how many: the attempts
    /// a grower would still make if each failed. They are counted, not stored, so the window
    /// takes no record afterwards; full() and rate() stay right.
    uint32_t fail_until_stop(float threshold);

    /// True once `length` attempts were recorded.
    bool full() const { return fill_ == length_; }

    /// Failed attempts over attempts in the window; 0 while it is empty.
    double rate() const { return fill_ == 0 ? 0.0 : double(sum_) / double(fill_); }

  private:
    uint32_t length_;
    std::vector<uint8_t> entries_;
    uint32_t fill_ = 0;
    uint32_t sum_ = 0;
    uint32_t next_ = 0;  // the oldest entry once the window is full
};

}  // namespace vanto::tamsel
