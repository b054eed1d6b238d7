#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vanto {

/// Union-find over the keys 0 .. n-1 with full path compression and union by rank.
class DisjointSets {
  public:
    explicit DisjointSets(std::size_t n) : parent_(n), rank_(n, 0) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<int32_t>(i);
    }

    /// Root of x; every node on the way is made to point at the root.
    int32_t find_root(int32_t x) {
        int32_t root = x;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[x] != root) x = std::exchange(parent_[x], root);
        return root;
    }

    /// Joins the sets of a and b. The root of higher rank becomes the parent; on equal ranks the
    /// root of a does, and its rank grows by one.
    void unite_by_rank(int32_t a, int32_t b) {
        int32_t ra = find_root(a), rb = find_root(b);
        if (ra == rb) return;
        if (rank_[ra] < rank_[rb]) std::swap(ra, rb);
        parent_[rb] = ra;
        if (rank_[ra] == rank_[rb]) ++rank_[ra];
    }

    int32_t rank(int32_t x) const { return rank_[x]; }

  private:
    std::vector<int32_t> parent_;
    std::vector<int32_t> rank_;
};

}  // namespace vanto
