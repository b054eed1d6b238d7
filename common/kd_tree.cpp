#include "common/kd_tree.hpp"

#include <algorithm>
#include <limits>

#include "common/morton_order.hpp"
#include "common/out_of_memory.hpp"
#include "common/thread_team.hpp"

namespace vanto {

PointCloudKdTree::PointCloudKdTree(const std::vector<Point3f>& points, unsigned threads) {
    allocating(kKdTree, points.size(), [&] { build(points, threads); });
}

void PointCloudKdTree::build(const std::vector<Point3f>& points, unsigned threads) {
    const std::vector<uint64_t> keys = morton_order(points, threads);
    const std::size_t n = keys.size();
    std::vector<uint32_t> morton_ids(n);
    points_.resize(n);
    for_each_block(n, kPointBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t m = b; m < e; ++m) {
            morton_ids[m] = static_cast<uint32_t>(keys[m]);
            points_[m] = points[morton_ids[m]];
        }
    });
    if (n == 0) return;
    // The build starts from the Morton order, which fixes the tree and the order in which a
    // search visits the points of a leaf.
    const KdTreeBuild build(points_, threads);

    // The points are then stored in the tree's own order, so that the points of a leaf lie next
    // to each other and a search reads them in one sweep; the visiting order stays the same.
    const std::vector<uint32_t>& tree_order = build.order();
    std::vector<Point3f> stored(n);
    ids_.resize(n);
    for_each_block(n, kPointBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            stored[k] = points_[tree_order[k]];
            ids_[k] = morton_ids[tree_order[k]];
        }
    });
    // Each group of coincident points then names its member stored first.
    coincident_ = group_coincident_in_morton_order(keys, points_, threads).in_order(tree_order);
    points_ = std::move(stored);
    KdTreeLayout layout = build.layout(threads);
    nodes_ = std::move(layout.nodes);
    leaf_of_ = std::move(layout.leaf_of);
    for (int a = 0; a < 3; ++a) {
        box_low_[a] = layout.box_low[a];
        box_high_[a] = layout.box_high[a];
    }
}

PointCloudKdTree::~PointCloudKdTree() = default;

std::vector<uint32_t> PointCloudKdTree::storage_positions(std::size_t num_ids) const {
    std::vector<uint32_t> positions(num_ids, kNotStored);
    for (std::size_t k = 0; k < ids_.size(); ++k) positions[ids_[k]] = static_cast<uint32_t>(k);
    return positions;
}

void PointCloudKdTree::radius_search(const Point3f& q, float radius_sq, std::vector<Neighbour>& out,
                                     float eps, bool sorted) const {
    out.clear();
    visit_radius(
        q, radius_sq, [&](uint32_t k, float dist_sq) { out.emplace_back(ids_[k], dist_sq); }, eps);
    if (sorted) {
        std::sort(out.begin(), out.end(),
                  [](const Neighbour& a, const Neighbour& b) { return a.second < b.second; });
    }
}

namespace {

// The k nearest points met so far, ascending: a point goes in before the first strictly farther
// one and pushes the k-th out. The bound is the k-th squared distance, the largest float until
// k points are in.
struct NearestResults {
    std::size_t capacity;
    uint32_t* ids;
    float* dist_sq;
    std::size_t count = 0;

    float bound() const { return dist_sq[capacity - 1]; }
    void add(uint32_t k, const SearchHit& hit) {
        const float d = hit.dist_sq;
        std::size_t i = count;
        for (; i > 0 && dist_sq[i - 1] > d; --i) {
            if (i < capacity) {
                dist_sq[i] = dist_sq[i - 1];
                ids[i] = ids[i - 1];
            }
        }
        if (i < capacity) {
            dist_sq[i] = d;
            ids[i] = k;
        }
        if (count < capacity) ++count;
    }
};

}  // namespace

std::size_t PointCloudKdTree::knn_search(const Point3f& q, std::size_t k, uint32_t* ids,
                                         float* dist_sq) const {
    if (k == 0 || nodes_.empty()) return 0;
    dist_sq[k - 1] = std::numeric_limits<float>::max();
    NearestResults results{k, ids, dist_sq};
    search(q, 0.f, results, [](uint32_t) { return true; });
    for (std::size_t i = 0; i < results.count; ++i) ids[i] = ids_[ids[i]];
    return results.count;
}

}  // namespace vanto
