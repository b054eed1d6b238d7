#pragma once

#include <cmath>
#include <cstdint>

namespace vanto::tamsel {

/// A labelled neighbour of a leftover as the single-point pass weighs it: its region, its score,
/// the plane distance of the leftover to that region, the neighbour's squared distance and its
/// rank in the search's visiting order.
struct WeighedNeighbour {
    uint32_t region;
    double score;
    double distance;
    float dist_sq;
    uint32_t rank;
};

/// The neighbour a walk in visiting order picks when it starts from the first neighbour and
/// replaces the pick only by a strictly lower score or, on an equal score, a strictly smaller
/// squared distance (the searches come unsorted; this makes the pick that of a walk by increasing
/// distance that replaces it only on a strictly lower score). Here the neighbours may be offered
/// in any order: such a walk keeps a first neighbour of NaN score, since nothing compares below
/// it, and otherwise picks the least (score, squared distance, rank) among the scores that are
/// not NaN.
class NeighbourChoice {
  public:
    void offer(const WeighedNeighbour& n) {
        if (!any_ || n.rank < first_.rank) first_ = n;
        if (!std::isnan(n.score) && (!has_least_ || before(n, least_))) {
            least_ = n;
            has_least_ = true;
        }
        any_ = true;
    }

    /// Whether a neighbour was offered.
    bool any() const { return any_; }

    /// The picked neighbour; only when any().
    const WeighedNeighbour& chosen() const { return std::isnan(first_.score) ? first_ : least_; }

    /// Which of the neighbours that one region holds when a neighbourhood is searched the
    /// neighbourhood must keep for the choice to pick as among them all. They share their plane
    /// distance, so their scores rank as their squared distances: only the region's first (a NaN
    /// score keeps the first one offered) and its first at its least squared distance can be
    /// picked. The search shows it the region's neighbours in visiting order twice: to `note`
    /// each, then to ask whether it `keeps` each.
    class RegionFilter {
      public:
        /// A filter that has seen the region's first neighbour, at squared distance `dist_sq`.
        explicit RegionFilter(float dist_sq = 0.f) : least_(dist_sq) {}

        /// Notes a later neighbour of the region at squared distance `dist_sq`.
        void note(float dist_sq) {
            if (dist_sq < least_) least_ = dist_sq;
        }

        /// Whether the neighbour at squared distance `dist_sq` (`first` of the region's) must be
        /// kept; asked once per neighbour, in visiting order, after every note.
        bool keeps(float dist_sq, bool first) {
            const bool least = dist_sq == least_ && !least_kept_;
            least_kept_ = least_kept_ || least;
            return first || least;
        }

      private:
        float least_;
        bool least_kept_ = false;
    };

  private:
    static bool before(const WeighedNeighbour& a, const WeighedNeighbour& b) {
        if (a.score != b.score) return a.score < b.score;
        if (a.dist_sq != b.dist_sq) return a.dist_sq < b.dist_sq;
        return a.rank < b.rank;
    }

    bool any_ = false;
    bool has_least_ = false;
    WeighedNeighbour first_{};
    WeighedNeighbour least_{};
};

}  // namespace vanto::tamsel
