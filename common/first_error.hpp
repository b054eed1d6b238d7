#pragma once

#include <exception>
#include <mutex>

namespace vanto {

/// The first failure of a team of threads: each thread catches whatever it throws into
/// `capture()`, later failures are dropped, and the calling thread rethrows after joining them.
class FirstError {
  public:
    /// Call first thing in every thread of the team. The C++ runtime keeps its exception state
    /// in thread-local storage that a dynamically loaded module allocates on first use, and the
    /// process aborts if that allocation fails; touching it while memory is still available
    /// lets a later out-of-memory error travel as an exception. (The volatile keeps the call
    /// from being optimised away.)
    static void prepare_thread() noexcept {
        volatile int uncaught = std::uncaught_exceptions();
        (void)uncaught;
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
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace vanto
