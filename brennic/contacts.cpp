#include "brennic/contacts.hpp"

#include <algorithm>
#include <utility>

#include "brennic/contact_grid.hpp"

namespace vanto::brennic {
namespace {

// The steps from a cell to the 13 of its 26 neighbours that come after it in key order when no
// field wraps around: each pair of neighbouring cells is met once, from one of its two cells.
constexpr int kForwardSteps[13][3] = {{0, 0, 1},  {0, 1, -1}, {0, 1, 0},  {0, 1, 1}, {1, -1, -1},
                                      {1, -1, 0}, {1, -1, 1}, {1, 0, -1}, {1, 0, 0}, {1, 0, 1},
                                      {1, 1, -1}, {1, 1, 0},  {1, 1, 1}};

// Polls a cancel flag before the points 0, 10000, 20000, ... of a pass over all points, each
// point counted when the pass comes to it, whether it does work there or is skipped.
class CancelPolls {
  public:
    explicit CancelPolls(const ProgressCore* progress) : progress_(progress) {}

    // Passes over the next `count` points; true when a poll due among them sees a cancel.
    bool cancelled_within(std::size_t count) {
        constexpr std::size_t kInterval = 10000;
        passed_ += count;
        if (progress_ == nullptr || passed_ <= next_poll_) return false;
        next_poll_ = (passed_ + kInterval - 1) / kInterval * kInterval;
        return progress_->cancelled();
    }

  private:
    const ProgressCore* progress_;
    std::size_t passed_ = 0;     // points passed so far
    std::size_t next_poll_ = 0;  // the first point whose poll is still due
};

// Position of the first key not below `key` in the ascending `keys`, searched forward from
// `from` in growing steps when it lies there (the common case: the keys sought by one step grow
// with the cell), else by bisection before it.
std::size_t seek(const std::vector<uint64_t>& keys, std::size_t from, uint64_t key) {
    const auto begin = keys.begin();
    if (from > 0 && keys[from - 1] >= key) {
        return std::lower_bound(begin, begin + from, key) - begin;
    }
    std::size_t low = from, step = 1;
    while (low + step < keys.size() && keys[low + step] < key) {
        low += step;
        step *= 2;
    }
    const std::size_t high = std::min(low + step, keys.size());
    return std::lower_bound(begin + low, begin + high, key) - begin;
}

// Points of rows first to last - 1 closer to `p` than the square root of `radius_sq`: with
// `kWeighted`, each row counts the points it stands for, else each row is one point. The squared
// distance is summed over x, y and z in that order in single precision, the same value for
// (p, q) and (q, p).
template <bool kWeighted>
int64_t close_points(const ContactRow& p, const ContactRow* first, const ContactRow* last,
                     float radius_sq) {
    int64_t n = 0;
    for (const ContactRow* q = first; q != last; ++q) {
        const float dx = p.x - q->x, dy = p.y - q->y, dz = p.z - q->z;
        const bool close = dx * dx + dy * dy + dz * dz < radius_sq;
        if constexpr (kWeighted) {
            n += -int64_t{close} & int64_t{q->count};
        } else {
            n += close;
        }
    }
    return n;
}

// Rows of another region that may touch the points of one run, with the close pairs found so far.
// Runs of one region that lie side by side (the cells above one another in a column of the grid)
// make one partner.
struct Partner {
    uint32_t first_row;
    uint32_t last_row;
    int32_t region;
    bool weighted;  // some row stands for several points
    int64_t pairs;
};

// Adds run `other` of the grid to `partners`, its coincident rows merged.
void add_partner(ContactGrid& grid, uint32_t other, std::vector<Partner>& partners) {
    merge_coincident_rows(grid, other);
    const uint32_t first = grid.run_rows[other], last = grid.run_ends[other];
    const int32_t region = grid.run_regions[other];
    const bool weighted = last != grid.run_rows[other + 1];
    if (!partners.empty() && partners.back().last_row == first &&
        partners.back().region == region) {
        partners.back().last_row = last;
        partners.back().weighted |= weighted;
    } else {
        partners.push_back(Partner{first, last, region, weighted, 0});
    }
}

// Adds to each partner of `run` the number of close pairs of a point of the run and a point of
// the partner, polling as the pass comes to each row's points; false when a poll saw a cancel.
bool count_run_pairs(ContactGrid& grid, uint32_t run, std::vector<Partner>& partners,
                     float radius_sq, CancelPolls& polls) {
    if (partners.empty()) {
        return !polls.cancelled_within(grid.run_rows[run + 1] - grid.run_rows[run]);
    }
    merge_coincident_rows(grid, run);
    const ContactRow* rows = grid.rows.data();
    for (uint32_t k = grid.run_rows[run]; k < grid.run_ends[run]; ++k) {
        if (polls.cancelled_within(rows[k].count)) return false;
        for (Partner& partner : partners) {
            const ContactRow *first = rows + partner.first_row, *last = rows + partner.last_row;
            partner.pairs +=
                rows[k].count * (partner.weighted
                                     ? close_points<true>(rows[k], first, last, radius_sq)
                                     : close_points<false>(rows[k], first, last, radius_sq));
        }
    }
    return true;
}

}  // namespace

bool count_contacts(const PointCloud& cloud, const std::vector<int32_t>& region_of_point,
                    float radius_sq, const ProgressCore* progress, ContactMap& contacts) {
    // Each close pair of points is found once, from the cell of one of them (the lower row when
    // both share a cell), and adds 2. Runs of one region in cells whose neighbours hold only
    // that region have no partner and are passed over without a distance test.
    // Coincident points of one region merge into one row that counts them, so that a cluster
    // of k such points costs one distance test where it would cost k.
    ContactGrid grid = build_contact_grid(cloud.points, region_of_point, radius_sq);
    const std::vector<uint64_t>& keys = grid.cell_keys;
    CancelPolls polls(progress);
    std::size_t cursors[13] = {};  // per step, where its last key was sought
    std::vector<uint32_t> neighbour_runs;
    std::vector<Partner> partners;
    for (std::size_t c = 0; c < keys.size(); ++c) {
        neighbour_runs.clear();
        for (int s = 0; s < 13; ++s) {
            const uint64_t key = grid.packing.neighbour(keys[c], kForwardSteps[s]);
            const std::size_t d = cursors[s] = seek(keys, cursors[s], key);
            if (d == keys.size() || keys[d] != key) continue;
            for (uint32_t run = grid.cell_runs[d]; run < grid.cell_runs[d + 1]; ++run) {
                neighbour_runs.push_back(run);
            }
        }
        for (uint32_t run = grid.cell_runs[c]; run < grid.cell_runs[c + 1]; ++run) {
            const int32_t a = grid.run_regions[run];
            partners.clear();
            // The later runs of the cell hold other regions; the earlier ones met this run.
            for (uint32_t other = run + 1; other < grid.cell_runs[c + 1]; ++other) {
                add_partner(grid, other, partners);
            }
            for (uint32_t other : neighbour_runs) {
                if (grid.run_regions[other] != a) add_partner(grid, other, partners);
            }
            if (!count_run_pairs(grid, run, partners, radius_sq, polls)) return false;
            for (const Partner& partner : partners) {
                if (partner.pairs == 0) continue;
                contacts.add(contact_key(a, partner.region), 2 * partner.pairs);
            }
        }
    }
    // The points outside the grid come last; they touch nothing.
    return !polls.cancelled_within(cloud.points.size() - grid.rows.size());
}

}  // namespace vanto::brennic
