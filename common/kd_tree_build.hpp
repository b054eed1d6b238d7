#pragma once

#include <cstdint>
#include <memory>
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

/// The nodes of a KD-tree over the storage order of its leaves, root first, with the leaf of each
/// storage position and the bounding box of the points.
struct KdTreeLayout {
    std::vector<KdTreeNode> nodes;
    std::vector<uint32_t> leaf_of;
    float box_low[3] = {0.f, 0.f, 0.f};
    float box_high[3] = {0.f, 0.f, 0.f};
};

/// A KD-tree over points given in an order of the caller's, as nanoflann 1.4 builds it with
/// leaves of up to 10 points, on up to `threads` threads: the tree is the same for any number.
/// Its storage order comes first and its nodes are copied out after, so that the caller's copies
/// in storage order can take the memory it frees in between.
class KdTreeBuild {
  public:
    /// Builds the tree over `points` (at least one, all finite), which are read only here.
    KdTreeBuild(const std::vector<Point3f>& points, unsigned threads);
    ~KdTreeBuild();
    KdTreeBuild(const KdTreeBuild&) = delete;
    KdTreeBuild& operator=(const KdTreeBuild&) = delete;

    /// The given position of the point at each storage position.
    const std::vector<uint32_t>& order() const;

    /// The tree's nodes over the storage positions, copied on up to `threads` threads.
    KdTreeLayout layout(unsigned threads) const;

  private:
    struct Pieces;
    std::unique_ptr<Pieces> pieces_;
};

}  // namespace vanto
