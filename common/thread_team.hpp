#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "common/first_error.hpp"

namespace vanto {

/// The number of threads the machine runs at once, at least 1.
inline unsigned machine_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

/// The threads worth starting for `items` items when each should get at least `min_items`: at
/// most `threads`, at least 1.
inline unsigned threads_for(std::size_t items, std::size_t min_items, unsigned threads) {
    const std::size_t worth = items / std::max<std::size_t>(min_items, 1);
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, worth)));
}

/// Joins every thread it holds when it goes out of scope, so that no path out of a call (a
/// refused thread start included) leaves a joinable thread behind.
class ThreadTeam {
  public:
    explicit ThreadTeam(std::size_t n) { threads_.reserve(n); }
    ~ThreadTeam() { join(); }
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    template <typename F>
    void start(F&& body) {
        threads_.emplace_back(std::forward<F>(body));
    }
    void join() {
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

  private:
    std::vector<std::thread> threads_;
};

/// Calls body(slot, begin, end) on consecutive blocks of at most `block` items that together
/// cover [0, n), on up to `threads` threads, the calling thread among them; each block is taken
/// by whichever thread is free, and `slot` (below `threads`) tells the threads apart, so that
/// each can keep scratch space of its own. Returns once every block is done. The first exception
/// of any thread stops the blocks not yet taken and is rethrown here. When the system refuses to
/// start a thread, or a started one cannot prepare (FirstError::prepare_thread), the threads
/// already running take its blocks. One thread (or one block) runs everything on the calling
/// thread.
template <typename Body>
void for_each_block(std::size_t n, std::size_t block, unsigned threads, Body&& body) {
    block = std::max<std::size_t>(block, 1);
    const std::size_t num_blocks = (n + block - 1) / block;
    const auto team_size = static_cast<unsigned>(std::min<std::size_t>(threads, num_blocks));
    if (team_size <= 1) {
        for (std::size_t begin = 0; begin < n; begin += block) {
            body(0u, begin, std::min(n, begin + block));
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    FirstError first_error;
    const auto run = [&](unsigned slot) noexcept {
        if (slot == 0) {
            FirstError::prepare_calling_thread();
        } else if (!FirstError::prepare_thread()) {
            return;
        }
        try {
            for (std::size_t b = next++; b < num_blocks; b = next++) {
                body(slot, b * block, std::min(n, (b + 1) * block));
            }
        } catch (...) {
            next = num_blocks;
            first_error.capture();
        }
    };
    {
        ThreadTeam team(team_size - 1);
        try {
            for (unsigned t = 1; t < team_size; ++t) team.start([&run, t] { run(t); });
        } catch (...) {
            // A thread the system refuses leaves its blocks to the threads already running.
        }
        run(0);
    }
    first_error.rethrow_if_failed();
}

}  // namespace vanto
