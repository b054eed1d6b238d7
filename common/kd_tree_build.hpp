#pragma once

#include <cstdint>
#include <vector>

#include "common/points.hpp"

namespace vanto {

/// A node of a KD-tree, in depth-first order (the first child of an inner node follows it): it
/// holds the storage positions [begin, end). An inner node splits them on `axis` at `second`'s
/// begin; `low` is the highest coordinate on `axis` under its first child, `high` the lowest
/// under its second. A leaf has axis -1.
struct KdTreeNode {
    static constexpr uint32_t kNoParent = UINT32_MAX;
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t second = 0;
    uint32_t parent = kNoParent;
    int32_t axis = -1;
    float low = 0.f;
    float high = 0.f;
};

/// A KD-tree over points given in an order of the caller's, as nanoflann 1.4 builds it with
/// leaves of up to 10 points: the storage order of its leaves and its nodes over that order.
struct KdTreeLayout {
    std::vector<uint32_t> order;         // the given position of the point at each storage position
    std::vector<KdTreeNode> nodes;       // root first; empty for no points
    std::vector<uint32_t> leaf_of;       // the leaf of each storage position
    float box_low[3] = {0.f, 0.f, 0.f};  // bounding box of the points
    float box_high[3] = {0.f, 0.f, 0.f};
};

/// The tree over `points`, which must all be finite, built on up to `threads` threads (the
/// calling one among them); the tree is the same for any number. No points give an empty layout.
KdTreeLayout build_kd_tree(const std::vector<Point3f>& points, unsigned threads);

}  // namespace vanto
