#include "tamsel/parameter_estimation.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "common/clamps.hpp"
#include "common/elapsed.hpp"
#include "common/geometry.hpp"
#include "common/random.hpp"
#include "tamsel/coincident_entries.hpp"

namespace vanto::tamsel {
namespace {

constexpr float kRadiusFactors[] = {1.f, 1.5f, 2.f, 3.f, 4.f, 6.f, 8.f, 10.f};

// The first candidate radius value whose neighbourhood of p (at least 6 points) is flat, i.e.
// whose middle eigenvalue is at least three times the smallest; else the last candidate.
float flat_radius(const PointCloud& cloud, const PointCloudKdTree& tree, uint32_t p,
                  const float (&candidates)[8], std::vector<Neighbor>& neighbours) {
    const Point3f& q = cloud.points[p];
    for (float r : candidates) {
        tree.radius_search(q, r, neighbours);
        if (neighbours.size() < 6) continue;
        const Eigen::Vector3f l =
            solve_symmetric_3x3(point_scatter_matrix(q, cloud.points, neighbours)).values;
        const float smallest = l[0] >= 1e-12f ? l[0] : 1e-12f;
        if (l[1] / smallest >= 3.f) return r;
    }
    return candidates[7];
}

// The ids of the points with finite coordinates, ascending; `count` of them.
std::vector<uint32_t> finite_rows(const std::vector<Point3f>& points, std::size_t count) {
    std::vector<uint32_t> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (is_finite(points[i])) rows.push_back(static_cast<uint32_t>(i));
    }
    return rows;
}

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

ParameterEstimate estimate_parameters(const PointCloud& cloud, uint32_t sample_size,
                                      uint32_t seed) {
    if (cloud.points.empty()) return {};
    const auto start = SteadyClock::now();
    const PointCloudKdTree tree(cloud.points);
    // A row with a NaN or infinite coordinate is no point of any surface: the sample is drawn
    // from the finite rows (the tree's points) alone, and without one there is nothing to look at.
    const auto n = static_cast<uint32_t>(tree.size());
    if (n == 0) return {};
    const uint32_t m = std::max(std::min(n, sample_size), 1u);
    const std::vector<uint32_t> sample = sample_ids(finite_rows(cloud.points, n), m, seed);

    // Every statistic of a sample depends on its position alone: a sample where an earlier one
    // lies takes the earlier one's values.
    const CoincidentEntries coincident(tree, cloud.points, sample);
    constexpr float kNoSpacing = -1.f;  // fewer than 8 points in the cloud
    std::vector<float> spacing_of(m);
    coincident.fill(spacing_of, [&](std::size_t k) {
        uint32_t ids[8];
        float dist_sq[8];
        const bool full = tree.knn_search(cloud.points[sample[k]], 8, ids, dist_sq) == 8;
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
    std::vector<Neighbor> neighbours;
    std::vector<float> chosen(m);
    coincident.fill(chosen, [&](std::size_t k) {
        return flat_radius(cloud, tree, sample[k], candidates, neighbours);
    });

    ParameterEstimate result;
    result.epsilon = at_least(median_of(chosen), 1e-4f);
    std::vector<float> counts(m);
    coincident.fill(counts, [&](std::size_t k) {
        tree.radius_search(cloud.points[sample[k]], result.epsilon, neighbours);
        return static_cast<float>(neighbours.size());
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
