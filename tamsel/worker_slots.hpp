#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vanto::tamsel {

/// Lets at most `slots` chunk workers grow at once, admitting them in a fixed order: a worker
/// waits until every worker before it in the order has been admitted and fewer than `slots` of
/// the admitted ones are still running. Fewer workers at once keep fewer chunks' working state
/// in memory and in the caches, and the rest of the threads wait without using a core.
class WorkerSlots {
  public:
    /// `order` lists the chunk indices 0 .. n-1 in the order of admission.
    WorkerSlots(const std::vector<uint32_t>& order, unsigned slots);

    /// Blocks until chunk j's turn has come and a slot is free, or until open() was called.
    void acquire(uint32_t j);

    /// Frees the slot of a worker that acquire() admitted, whether it succeeded or failed.
    void release();

    /// Admits every worker from now on: for when not all the workers could be started.
    void open();

  private:
    std::vector<uint32_t> turn_;  // of each chunk index in the admission order
    const unsigned slots_;
    uint32_t finished_ = 0;
    bool open_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

/// Holds a slot of `slots` for chunk j from construction to destruction.
class WorkerSlot {
  public:
    WorkerSlot(WorkerSlots& slots, uint32_t j) : slots_(slots) {
        try {
            slots_.acquire(j);
        } catch (...) {
            slots_.release();  // counted as finished, so that no later worker waits for it
            throw;
        }
    }
    ~WorkerSlot() { slots_.release(); }
    WorkerSlot(const WorkerSlot&) = delete;
    WorkerSlot& operator=(const WorkerSlot&) = delete;

  private:
    WorkerSlots& slots_;
};

}  // namespace vanto::tamsel
