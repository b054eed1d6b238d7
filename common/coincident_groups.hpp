#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/points.hpp"
#include "common/thread_team.hpp"

namespace vanto {

class PointCloudKdTree;

/// Entries of a list of points grouped by the position they lie at: equal coordinates, so -0 and
/// +0 share a position, and an entry with a NaN or infinite coordinate is a group of its own. A
/// search from a point finds the same points in the same order, at the same squared distances,
/// as a search from any point at its position, so whatever depends only on the search from an
/// entry is worked out once, for the first entry at that position, and taken over by the later
/// ones.
class CoincidentGroups {
  public:
    /// Groups nothing: every entry is the first at its position.
    CoincidentGroups() = default;

    /// Over the entries points[ids[k]] of the cloud whose tree is `tree`. Entries are grouped only
    /// when `tree` holds coincident points.
    CoincidentGroups(const PointCloudKdTree& tree, const std::vector<Point3f>& points,
                     const std::vector<uint32_t>& ids);

    /// Over the entries points[k], every point of `points`.
    CoincidentGroups(const PointCloudKdTree& tree, const std::vector<Point3f>& points);

    /// From the first entry of each entry's group (first[k] <= k); an empty list groups nothing.
    explicit CoincidentGroups(std::vector<uint32_t> first) : first_(std::move(first)) {}

    /// The index of the first entry that lies where entry `k` lies: `k` itself unless an earlier
    /// entry coincides with it.
    uint32_t first(std::size_t k) const {
        return first_.empty() ? static_cast<uint32_t>(k) : first_[k];
    }

    /// Whether two entries coincide; when not, first(k) is k for every entry k.
    bool groups() const { return !first_.empty(); }

    /// The same groups over the entries in another order: entry k of the result is entry
    /// order[k] of these (`order` a permutation of all the entries), and each names its group's
    /// first in the new order.
    CoincidentGroups in_order(const std::vector<uint32_t>& order) const;

    /// Sets each values[k] (one per entry) to compute(k) for the first entry at its position and
    /// to the first's value for the later ones. The firsts are computed in the order `firsts`
    /// lists them (every first entry once), in blocks of `block` on up to `threads` threads, so
    /// compute(k) must depend on k alone.
    template <typename T, typename Compute>
    void fill(std::vector<T>& values, const std::vector<uint32_t>& firsts, std::size_t block,
              unsigned threads, Compute&& compute) const {
        for_each_block(firsts.size(), block, threads,
                       [&](unsigned, std::size_t begin, std::size_t end) {
                           for (std::size_t i = begin; i < end; ++i) {
                               values[firsts[i]] = compute(firsts[i]);
                           }
                       });
        take_over_from_first(values);
    }

    /// Sets each values[k] (one per entry) of an entry that is not the first at its position to
    /// the first's value.
    template <typename T>
    void take_over_from_first(std::vector<T>& values) const {
        if (!groups()) return;
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = values[first_[k]];
    }

  private:
    std::vector<uint32_t> first_;  // of each entry; empty when no two entries coincide
};

}  // namespace vanto
