#include "tamsel/failure_window.hpp"

namespace vanto::tamsel {

void FailureWindow::record(bool failed) {
    const uint8_t value = failed ? 1 : 0;
    if (fill_ < length_) {
        entries_.push_back(value);
        ++fill_;
    } else {
        sum_ -= entries_[next_];
        entries_[next_] = value;
        next_ = (next_ + 1) % length_;
    }
    sum_ += value;
}

uint32_t FailureWindow::fail_until_stop(float threshold) {
    const uint32_t filling = length_ - fill_;
    sum_ += filling;
    fill_ = length_;
    uint32_t added = filling;
    // Then each failure replaces the oldest entry: the stored ones oldest first (from next_, which
    // is 0 while the window fills), then the failures just counted, which changes nothing. Once
    // all are failures the rate is 1.
    const std::size_t stored = entries_.size();
    for (std::size_t k = 0; k < stored && rate() < threshold; ++k) {
        sum_ += 1 - entries_[(next_ + k) % stored];
        ++added;
    }
    return added;
}

}  // namespace vanto::tamsel
