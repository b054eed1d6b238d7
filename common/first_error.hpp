#pragma once

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace vanto {

/// The first failure of a team of threads: each thread catches whatever it throws into
/// `capture()`, later failures are dropped, and the calling thread rethrows after joining them.
class FirstError {
  public:
    /// Call first thing in the thread that starts a team. The C++ runtime keeps its exception
    /// state in thread-local storage that a dynamically loaded module allocates on first use,
    /// and the process aborts if that allocation fails; touching it while memory is still
    /// available lets a later out-of-memory error travel as an exception. (The volatile keeps
    /// the call from being optimised away.)
    static void prepare_calling_thread() noexcept {
        volatile int uncaught = std::uncaught_exceptions();
        (void)uncaught;
    }

    /// Call first thing in every thread that a team starts, before anything else may touch
    /// thread-local storage: whether the thread may work. False, with nothing touched, when a
    /// few small blocks cannot be allocated, since the allocation of that storage would then
    /// abort the process; the thread must then end at once, without work and without throwing.
    /// The blocks, one of each small size, are freed again into the thread's own cache of small
    /// blocks (glibc keeps one per thread), where that allocation finds one that other threads
    /// cannot take first.
    [[nodiscard]] static bool prepare_thread() noexcept {
        void* volatile blocks[kSmallSizes] = {};
        bool allocated = true;
        for (std::size_t k = 0; k < kSmallSizes && allocated; ++k) {
            blocks[k] = std::malloc((k + 1) * kSizeStep);
            allocated = blocks[k] != nullptr;
        }
        for (void* block : blocks) std::free(block);
        if (!allocated) return false;
        prepare_calling_thread();
        return true;
    }

    /// Stores the exception being handled unless one is stored already. Call inside a catch.
    void capture() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(error_);
    }

    void rethrow_if_failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) std::rethrow_exception(error_);
    }

  private:
    // The small sizes of prepare_thread: kSizeStep, 2 kSizeStep, ... up to 512 bytes.
    static constexpr std::size_t kSizeStep = 16;
    static constexpr std::size_t kSmallSizes = 32;

    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace vanto
