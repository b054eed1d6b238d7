#include "tamsel/bulk_box.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/ordered_bits.hpp"

namespace vanto::tamsel {
namespace {

// Values share a bucket when their bits agree in the sign, the exponent and the seven leading
// mantissa bits; buckets are numbered in the order of their values.
constexpr unsigned kBucketBits = 16;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;

// A gap sets values apart when it is wider than this many times the bulk's largest extent...
constexpr double kFarGap = 100.0;
// ...and at most one value in this many may lie beyond such gaps on an axis.
constexpr uint64_t kValuesPerOutlier = 100;

std::size_t bucket_of(float value) {
    return static_cast<std::size_t>(ordered_bits(value) >> (32 - kBucketBits));
}

struct Bucket {
    uint32_t count = 0;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
};

// The occupied buckets of one axis in ascending order: their smallest and largest values, and
// before[k], the number of values in the buckets before bucket k (before[size()] = all values).
struct AxisValues {
    std::vector<float> lo;
    std::vector<float> hi;
    std::vector<uint64_t> before{0};

    std::size_t size() const { return lo.size(); }
    uint64_t total() const { return before.back(); }
};

// The buckets first to last of an axis's bulk.
struct Range {
    std::size_t first;
    std::size_t last;
};

double padded_width(const AxisValues& v, const Range& r, float pad) {
    return double(v.hi[r.last]) - v.lo[r.first] + 2.0 * pad;
}

// The narrowest range of an axis's occupied buckets that leaves out at most one value in
// kValuesPerOutlier, each side ending at the axis's end or at a gap wider than kFarGap times the
// larger of the range's padded width and `reference`. Such ranges nest, so there is one
// narrowest; the whole axis always qualifies.
Range bulk_range(const AxisValues& v, double reference, float pad) {
    const std::size_t k = v.size();
    const uint64_t total = v.total();
    const uint64_t most_left_out = total / kValuesPerOutlier;
    Range best{0, k - 1};
    if (most_left_out == 0) return best;
    const auto far_gap = [&](double gap, std::size_t i, std::size_t j) {
        return gap > kFarGap * std::max(reference, padded_width(v, {i, j}, pad));
    };
    const auto far_below = [&](std::size_t i, std::size_t j) {
        return i == 0 || far_gap(double(v.lo[i]) - v.hi[i - 1], i, j);
    };
    const auto far_above = [&](std::size_t i, std::size_t j) {
        return j == k - 1 || far_gap(double(v.lo[j + 1]) - v.hi[j], i, j);
    };

    // A range that leaves out few values holds the median's bucket, so a side can only end at a
    // gap far wider than the way from it to that bucket. Such gaps grow kFarGap-fold outward:
    // there are at most a few dozen candidates per side.
    std::size_t median = 0;
    while (v.before[median + 1] <= total / 2) ++median;
    std::vector<std::size_t> firsts, lasts;
    for (std::size_t i = 0; i <= median && v.before[i] <= most_left_out; ++i) {
        if (far_below(i, median)) firsts.push_back(i);
    }
    for (std::size_t end = k; end > median && total - v.before[end] <= most_left_out; --end) {
        if (far_above(median, end - 1)) lasts.push_back(end - 1);
    }
    double narrowest = padded_width(v, best, pad);
    for (std::size_t i : firsts) {
        for (std::size_t j : lasts) {
            const double width = padded_width(v, {i, j}, pad);
            if (width < narrowest && v.before[i] + (total - v.before[j + 1]) <= most_left_out &&
                far_below(i, j) && far_above(i, j)) {
                best = {i, j};
                narrowest = width;
            }
        }
    }
    return best;
}

}  // namespace

BoundingBox bulk_box(const std::vector<Point3f>& points, float pad) {
    BoundingBox box;
    std::vector<Bucket> buckets(3 * kBuckets);
    for (const Point3f& p : points) {
        box.include_finite_axes(p);
        const float c[3] = {p.x, p.y, p.z};
        for (std::size_t a = 0; a < 3; ++a) {
            if (!std::isfinite(c[a])) continue;
            Bucket& b = buckets[a * kBuckets + bucket_of(c[a])];
            ++b.count;
            b.lo = std::min(b.lo, c[a]);
            b.hi = std::max(b.hi, c[a]);
        }
    }
    std::array<AxisValues, 3> values;
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t k = 0; k < kBuckets; ++k) {
            const Bucket& b = buckets[a * kBuckets + k];
            if (b.count == 0) continue;
            values[a].lo.push_back(b.lo);
            values[a].hi.push_back(b.hi);
            values[a].before.push_back(values[a].before.back() + b.count);
        }
    }

    // Each axis's bulk is judged against the largest width of the others'. Starting from widths
    // of 0 they only grow, and with them the ranges, until no range changes.
    std::array<Range, 3> range{};
    std::array<double, 3> width{0.0, 0.0, 0.0};
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t a = 0; a < 3; ++a) {
            if (values[a].size() == 0) continue;
            double reference = 0.0;
            for (std::size_t b = 0; b < 3; ++b) {
                if (b != a) reference = std::max(reference, width[b]);
            }
            range[a] = bulk_range(values[a], reference, pad);
            const double w = padded_width(values[a], range[a], pad);
            changed = changed || w != width[a];
            width[a] = w;
        }
    }
    for (std::size_t a = 0; a < 3; ++a) {
        if (values[a].size() == 0 || (range[a].first == 0 && range[a].last == values[a].size() - 1))
            continue;
        box.lo[a] = values[a].lo[range[a].first];
        box.hi[a] = values[a].hi[range[a].last];
    }
    return box;
}

}  // namespace vanto::tamsel
