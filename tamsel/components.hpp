#pragma once

#include <cstdint>
#include <vector>

#include "common/point_cloud.hpp"

namespace vanto::tamsel {

/// Splits the points `ids` (read only) into spatially connected pieces: the points fall into cubic
/// cells of edge 1.1547 * `length_unit` (a length, not a squared one) over the set's box padded
/// by 0.001, and cells that touch by a face, an edge or a corner are joined. Returns non-empty,
/// disjoint pieces in no meaningful order; an empty set gives none. A point with a NaN or
/// infinite coordinate has no position and is in no piece. Cells are keyed by 64-bit
/// coordinates, so distant groups never share a key. Where the points on an axis leave a gap of
/// more than 2^24 cells, each block between such gaps has a grid over its own box, so a far
/// outlier (a "no data" row) changes no other point's cell.
std::vector<std::vector<uint32_t>> split_connected_components(const PointCloud& cloud,
                                                              const std::vector<uint32_t>& ids,
                                                              float length_unit);

}  // namespace vanto::tamsel
