#include "tamsel/parameter_estimation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <utility>

#include "common/clamps.hpp"
#include "common/coincident_groups.hpp"
#include "common/elapsed.hpp"
#include "common/geometry.hpp"
#include "common/random.hpp"
#include "common/thread_team.hpp"

namespace vanto::tamsel {
namespace {

constexpr float kRadiusFactors[] = {1.f, 1.5f, 2.f, 3.f, 4.f, 6.f, 8.f, 10.f};

// Sampled points per block of the team.
constexpr std::size_t kSampleBlock = 64;

// What the flatness test found for one sampled point: the chosen candidate radius value, and
// how many points each candidate it tried (the first `tried`) holds within reach.
struct RadiusChoice {
    uint32_t counts[8] = {};
    uint32_t tried = 0;
    float radius = 0.f;
};

// The flatness test of q: the first candidate radius value whose neighbourhood (at least 6
// points) is flat, i.e. whose middle eigenvalue is at least three times the smallest, else the
// last candidate.
RadiusChoice flat_radius(const PointCloudKdTree& tree, const Point3f& q,
                         const float (&candidates)[8]) {
    RadiusChoice choice;
    choice.radius = candidates[7];
    for (float r : candidates) {
        const NeighbourhoodScatter around = neighbourhood_scatter(tree, q, r);
        choice.counts[choice.tried++] = static_cast<uint32_t>(around.count);
        if (around.count < 6) continue;
        const Eigen::Vector3f l = solve_symmetric_3x3(around.sum.matrix()).values;
        const float smallest = l[0] >= 1e-12f ? l[0] : 1e-12f;
        if (l[1] / smallest >= 3.f) {
            choice.radius = r;
            break;
        }
    }
    return choice;
}

// The ids of the points with finite coordinates, ascending.
std::vector<uint32_t> finite_rows(const std::vector<Point3f>& points) {
    std::vector<uint32_t> rows;
    rows.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (is_finite(points[i])) rows.push_back(static_cast<uint32_t>(i));
    }
    return rows;
}

// The per-point lists of a sample, each worked out on a team. A value depends on its point
// alone, so the lists are the same on any number of threads; the team works through the points
// in the tree's storage order, where consecutive searches read neighbouring memory.
class SampleLists {
  public:
    SampleLists(const PointCloudKdTree& tree, const std::vector<Point3f>& points,
                std::vector<uint32_t> sample, unsigned threads)
        : points_(points),
          sample_(std::move(sample)),
          coincident_(tree, points, sample_),
          threads_(threads) {
        const std::vector<uint32_t> position = tree.storage_positions(points.size());
        std::vector<uint64_t> keys;
        keys.reserve(sample_.size());
        for (std::size_t k = 0; k < sample_.size(); ++k) {
            if (coincident_.first(k) == k) keys.push_back(uint64_t{position[sample_[k]]} << 32 | k);
        }
        std::sort(keys.begin(), keys.end());
        order_.reserve(keys.size());
        for (uint64_t key : keys) order_.push_back(static_cast<uint32_t>(key));
    }

    // The point of entry k.
    const Point3f& point(std::size_t k) const { return points_[sample_[k]]; }

    // compute(k) for each entry k, in sample order; an entry that coincides with an earlier one
    // takes the earlier one's value.
    template <typename T, typename Compute>
    std::vector<T> fill(Compute&& compute) const {
        std::vector<T> values(sample_.size());
        coincident_.fill(values, order_, kSampleBlock, threads_, compute);
        return values;
    }

  private:
    const std::vector<Point3f>& points_;
    std::vector<uint32_t> sample_;
    CoincidentGroups coincident_;
    std::vector<uint32_t> order_;  // the entries first at their point, in storage order
    unsigned threads_;
};

}  // namespace

float median_of(std::vector<float>& values) {
    const std::size_t n = values.size();
    if (n == 0) return 0.f;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (n % 2 == 1) return *mid;
    const float below = *std::max_element(values.begin(), mid);
    return (*mid + below) * 0.5f;
}

std::vector<uint32_t> sample_ids(std::vector<uint32_t> a, uint32_t m, uint32_t seed) {
    const auto n = static_cast<uint32_t>(a.size());
    std::mt19937 gen(seed);
    if (uint64_t{n} * n < (uint64_t{1} << 32)) {
        uint32_t i = 1;
        if (n % 2 == 0 && n > 0) {
            std::swap(a[1], a[uniform_position(gen, 2)]);
            i = 2;
        }
        for (; i < n; i += 2) {
            const uint32_t x = uniform_position(gen, (i + 1) * (i + 2));
            std::swap(a[i], a[x / (i + 2)]);
            std::swap(a[i + 1], a[x % (i + 2)]);
        }
    } else {
        for (uint32_t i = 1; i < n; ++i) std::swap(a[i], a[uniform_position(gen, i + 1)]);
    }
    a.resize(m);
    return a;
}

ParameterEstimate estimate_parameters(const PointCloud& cloud, uint32_t sample_size, uint32_t seed,
                                      unsigned threads) {
    if (cloud.points.empty()) return {};
    const auto start = SteadyClock::now();
    // A row with a NaN or infinite coordinate is no point of any surface: the sample is drawn
    // from the finite rows (the tree's points) alone, and without one there is nothing to look at.
    // The draw reads only the points, so it runs beside the tree's build.
    std::optional<PointCloudKdTree> built;
    std::vector<uint32_t> drawn;
    for_each_block(2, 1, threads, [&](unsigned, std::size_t task, std::size_t) {
        if (task == 0) {
            built.emplace(cloud.points, threads);
            return;
        }
        std::vector<uint32_t> rows = finite_rows(cloud.points);
        const auto n = static_cast<uint32_t>(rows.size());
        if (n > 0) {
            drawn = sample_ids(std::move(rows), std::max(std::min(n, sample_size), 1u), seed);
        }
    });
    if (drawn.empty()) return {};
    const PointCloudKdTree& tree = *built;
    const auto m = static_cast<uint32_t>(drawn.size());
    const SampleLists sample(tree, cloud.points, std::move(drawn), threads);

    constexpr float kNoSpacing = -1.f;  // fewer than 8 points in the cloud
    const std::vector<float> spacing_of = sample.fill<float>([&](std::size_t k) {
        uint32_t ids[8];
        float dist_sq[8];
        const bool full = tree.knn_search(sample.point(k), 8, ids, dist_sq) == 8;
        return full ? std::sqrt(dist_sq[7]) : kNoSpacing;
    });
    std::vector<float> spacings;
    for (float spacing : spacing_of) {
        if (spacing != kNoSpacing) spacings.push_back(spacing);
    }
    float base = median_of(spacings);
    if (base <= 0.f) base = 0.05f;

    float candidates[8];
    for (int k = 0; k < 8; ++k) candidates[k] = at_least(base * kRadiusFactors[k], 1e-4f);
    const std::vector<RadiusChoice> choices = sample.fill<RadiusChoice>(
        [&](std::size_t k) { return flat_radius(tree, sample.point(k), candidates); });
    std::vector<float> chosen(m);
    for (uint32_t k = 0; k < m; ++k) chosen[k] = choices[k].radius;

    ParameterEstimate result;
    result.epsilon = at_least(median_of(chosen), 1e-4f);
    // A point that tried a candidate equal to epsilon has counted its points already.
    const uint32_t counted =
        static_cast<uint32_t>(std::find(candidates, candidates + 8, result.epsilon) - candidates);
    std::vector<float> counts = sample.fill<float>([&](std::size_t k) {
        if (counted < choices[k].tried) return static_cast<float>(choices[k].counts[counted]);
        std::size_t count = 0;
        tree.visit_radius(sample.point(k), result.epsilon, [&](uint32_t, float) { ++count; });
        return static_cast<float>(count);
    });
    float tau0 = median_of(counts);
    float x = 0.875f;
    if (tau0 > 3.f) {
        result.tau = static_cast<uint32_t>(std::round(tau0));
        x = clamped(1.f - (static_cast<float>(result.tau) / tau0) * 0.125f, -1.f, 1.f);
    } else {
        result.tau = 3;
        tau0 = 3.f;
    }
    result.alpha_deg = static_cast<float>(std::acos(double(x)) * 180.0 / double(kPi));
    result.sample_size_used = m;
    result.tau0 = tau0;
    result.base_spacing = base;
    result.estimate_seconds = seconds_since(start);
    return result;
}

}  // namespace vanto::tamsel
