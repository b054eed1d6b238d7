#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/progress_core.hpp"
#include "features/voxel_hash_index.hpp"

namespace vanto::features {

/// Everything pcd_features computes for one point.
struct PointFeatures {
    float eigenvalues[3];  // of the point's scatter matrix, ascending
    float normal[3];       // unit eigenvector of eigenvalues[0], with the solver's sign
};

/// The output arrays of pcd_features, each of n rows: row i of each holds a part of point i's
/// PointFeatures.
struct FeatureArrays {
    float* eigenvalues = nullptr;  // rows of 3
    float* normals = nullptr;      // rows of 3

    /// Writes `features` as row i of every array.
    void write(uint32_t i, const PointFeatures& features) const {
        for_each_output(features, [i](float* array, const float* values) {
            std::copy_n(values, 3, array + 3 * std::size_t{i});
        });
    }

    /// The PointFeatures that row i of the arrays hold: what write(i, features) wrote.
    PointFeatures read(uint32_t i) const {
        PointFeatures features;
        for_each_output(features, [i](const float* array, float* values) {
            std::copy_n(array + 3 * std::size_t{i}, 3, values);
        });
        return features;
    }

  private:
    /// Calls visit(array, values) for every output: its array and its three values in
    /// `features`. The one list of the outputs, which write and read both walk.
    template <typename Features, typename Visit>
    void for_each_output(Features& features, Visit&& visit) const {
        visit(eigenvalues, features.eigenvalues);
        visit(normals, features.normal);
    }
};

/// Per-point eigen features of the `n` packed rows x, y, z of `rows`: for every point, the
/// scatter matrix sum (p_j - p)(p_j - p)^T over its neighbours p_j within `radius` (a distance:
/// squared distance at most radius x radius rounded to a float; the point itself included), found
/// in `index`, which must have been built from `rows` (or a prefix of them) with cells of size
/// `voxel_size`. Writes row i of `out` as the PointFeatures of point i: the matrix's eigenvalues
/// in ascending order and the unit eigenvector of the smallest, with the solver's sign. No
/// neighbours (also for a radius or voxel size that is not positive) give (0, 0, 0) and (1, 0, 0).
///
/// Runs on a team of up to `threads` threads, the calling one among them; the results do not
/// depend on its size. With `progress` (none allowed), counts the processed points into `done`
/// and skips, leaving their rows as they were, every point reached after a cancel request.
/// Throws (VoxelHashIndex::check_entry_point) when the row of an indexed point it processes lies
/// outside that point's cell, as it does for an index built from other rows.
void pcd_features(float radius, float voxel_size, const float* rows, uint32_t n,
                  const VoxelHashIndex& index, const FeatureArrays& out, ProgressCore* progress,
                  unsigned threads);

}  // namespace vanto::features
