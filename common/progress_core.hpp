#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace vanto {

/// The fields every progress class begins with: counters that another thread may poll while a
/// call runs with the interpreter lock released, and the flag by which it asks the call to stop.
struct ProgressCore {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<uint8_t> cancel_requested{0};
    // Set while a call holds the object (ProgressBorrow); never touched by reset.
    std::atomic<uint8_t> borrowed{0};

    /// Zeroes `done`, stores `new_total` and clears the cancel flag, in that order.
    void reset(int64_t new_total) {
        done.store(0);
        total.store(new_total);
        cancel_requested.store(0, std::memory_order_relaxed);
    }

    void request_cancel() { cancel_requested.store(1, std::memory_order_relaxed); }

    /// True once a cancel was requested and no reset has cleared it since.
    bool cancelled() const { return cancel_requested.load(std::memory_order_relaxed) != 0; }
};

/// Holds a progress object for one call, so that two calls never count into it at once; gives it
/// back when destroyed, also when the call raises. No progress object (null) is no borrow.
class ProgressBorrow {
  public:
    /// Takes `progress`; throws a runtime error "progress object is in use by another call" when
    /// another call holds it.
    explicit ProgressBorrow(ProgressCore* progress) : progress_(progress) {
        if (progress_ != nullptr &&
            progress_->borrowed.exchange(1, std::memory_order_acquire) != 0) {
            throw std::runtime_error("progress object is in use by another call");
        }
    }
    ~ProgressBorrow() {
        if (progress_ != nullptr) progress_->borrowed.store(0, std::memory_order_release);
    }
    ProgressBorrow(const ProgressBorrow&) = delete;
    ProgressBorrow& operator=(const ProgressBorrow&) = delete;

  private:
    ProgressCore* progress_;
};

}  // namespace vanto
