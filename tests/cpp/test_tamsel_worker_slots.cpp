#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "tamsel/worker_slots.hpp"

namespace vanto::tamsel {
namespace {

// Each worker, when admitted, notes how many workers run and how many have finished.
TEST(WorkerSlots, AdmitsInOrderAndNoMoreThanTheSlots) {
    const std::vector<uint32_t> order = {5, 3, 4, 0, 2, 1};
    constexpr unsigned kSlots = 2;
    WorkerSlots slots(order, kSlots);
    std::mutex mutex;
    unsigned running = 0, most_running = 0, finished = 0;
    std::vector<unsigned> finished_at_start(order.size());
    std::vector<std::thread> threads;
    for (uint32_t j = 0; j < order.size(); ++j) {
        threads.emplace_back([&, j] {
            const WorkerSlot slot(slots, j);
            std::lock_guard<std::mutex> lock(mutex);
            most_running = std::max(most_running, ++running);
            finished_at_start[j] = finished;
            --running;
            ++finished;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(most_running, kSlots);
    // The worker of turn t starts only once t - kSlots + 1 workers have finished.
    for (uint32_t t = kSlots; t < order.size(); ++t) {
        EXPECT_GE(finished_at_start[order[t]], t - kSlots + 1) << t;
    }
}

// A worker whose turn depends on a chunk that never started runs once the slots are opened.
TEST(WorkerSlots, OpenAdmitsWorkersWhoseTurnCannotCome) {
    WorkerSlots slots({1, 0}, 1);
    bool ran = false;
    std::thread worker([&] {
        const WorkerSlot slot(slots, 0);
        ran = true;
    });
    slots.open();
    worker.join();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vanto::tamsel
