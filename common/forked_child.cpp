#include "common/forked_child.hpp"

#include <pthread.h>

#include <atomic>

namespace vanto {
namespace {

std::atomic<bool> forked{false};

void mark_forked_child() { forked.store(true, std::memory_order_relaxed); }

// Registered when the module is loaded, so that a fork before the module's first call counts too
// (another library may have started the runtime's team in the parent).
struct ForkWatch {
    ForkWatch() { pthread_atfork(nullptr, nullptr, &mark_forked_child); }
};
[[maybe_unused]] const ForkWatch fork_watch;

}  // namespace

bool in_forked_child() { return forked.load(std::memory_order_relaxed); }

}  // namespace vanto
