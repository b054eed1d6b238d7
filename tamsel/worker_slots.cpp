/*
 * Admits chunk workers by turn: the constructor inverts `order` into each chunk's turn, and
 * release() and open() change the shared state under the mutex, then wake every waiter.
 */
#include "tamsel/worker_slots.hpp"

namespace vanto::tamsel {

WorkerSlots::WorkerSlots(const std::vector<uint32_t>& order, unsigned slots)
    : turn_(order.size()), slots_(slots < 1 ? 1 : slots) {
    for (uint32_t t = 0; t < order.size(); ++t) turn_[order[t]] = t;
}

void WorkerSlots::acquire(uint32_t j) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Turn t passes once t < finished + slots; with 2 slots, turns 0 and 1 pass at once and turn 2
    // after one release.
    changed_.wait(lock, [&] { return open_ || turn_[j] < finished_ + slots_; });
}

void WorkerSlots::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
    }
    changed_.notify_all();
}

void WorkerSlots::open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

}  // namespace vanto::tamsel
