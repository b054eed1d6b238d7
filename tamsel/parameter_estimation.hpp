#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// Proposed region-growing settings and the values they were derived from; as initialised, what
/// an empty cloud gets.
struct ParameterEstimate {
    float epsilon = 0.03f;
    uint32_t tau = 80;
    float alpha_deg = 29.0f;
    uint32_t sample_size_used = 0;
    float tau0 = 0.f;
    float base_spacing = 0.f;
    double estimate_seconds = 0.0;
};

/// Median of `values` (reordered by the call): the middle value, or the mean of the two middle
/// values for an even count; 0 for an empty list.
float median_of(std::vector<float>& values);

/// The `m` (at most a.size()) first entries of `a` shuffled by an MT19937 seeded with `seed`; the
/// shuffle is fixed (two positions per draw while n*n fits 32 bits, n = a.size()) so a seed
/// always gives the same sample.
std::vector<uint32_t> sample_ids(std::vector<uint32_t> a, uint32_t m, uint32_t seed);

/// Estimates `epsilon` (a bound on squared distance, like the setting), `tau` and `alpha_deg`
/// from a sample of `sample_size` (at least one) of the cloud's finite points, on up to `threads`
/// threads (the calling one among them); the result is the same for any number. A cloud without
/// a finite point gives ParameterEstimate{}, an empty one without looking further (no clock, no
/// tree).
ParameterEstimate estimate_parameters(const PointCloud& cloud, uint32_t sample_size, uint32_t seed,
                                      unsigned threads);

}  // namespace vanto::tamsel
