#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// Entries of a list of points grouped by the point they lie at. A search from a point finds the
/// same points in the same order as a search from any point that coincides with it (equal
/// coordinates), so whatever depends only on the search from an entry is worked out once, for
/// the first entry at that point, and taken over by the later ones.
class CoincidentEntries {
  public:
    /// Groups nothing: every entry is the first at its point.
    CoincidentEntries() = default;

    /// Over the entries points[ids[k]]. Entries are grouped only when `tree` holds coincident
    /// points; an entry with a NaN or infinite coordinate is a group of its own.
    CoincidentEntries(const PointCloudKdTree& tree, const std::vector<Point3f>& points,
                      const std::vector<uint32_t>& ids);

    /// Over the entries points[k], every point of `points`.
    CoincidentEntries(const PointCloudKdTree& tree, const std::vector<Point3f>& points);

    /// The index of the first entry that lies where entry `k` lies: `k` itself unless an earlier
    /// entry coincides with it.
    uint32_t first(std::size_t k) const {
        return first_.empty() ? static_cast<uint32_t>(k) : first_[k];
    }

    /// Whether two entries coincide; when not, first(k) is k for every entry k.
    bool groups() const { return !first_.empty(); }

    /// Sets each values[k] (one per entry) to compute(k) for the first entry at its point and to
    /// the first's value for the later ones.
    template <typename T, typename Compute>
    void fill(std::vector<T>& values, Compute&& compute) const {
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (first(k) == k) values[k] = compute(k);
        }
        take_over_from_first(values);
    }

    /// Sets each values[k] (one per entry) of an entry that is not the first at its point to the
    /// first's value.
    template <typename T>
    void take_over_from_first(std::vector<T>& values) const {
        if (!groups()) return;
        for (std::size_t k = 0; k < values.size(); ++k) values[k] = values[first_[k]];
    }

  private:
    std::vector<uint32_t> first_;  // of each entry; empty when no two entries coincide
};

}  // namespace vanto::tamsel
