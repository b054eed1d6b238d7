#include "common/point_cloud.hpp"

#include <algorithm>
#include <limits>
#include <nanoflann.hpp>

#include "common/bounding_box.hpp"
#include "common/radix_sort.hpp"

namespace vanto {
namespace {

// Spreads the low 10 bits of v so that two zero bits follow each bit.
uint64_t spread_bits(uint64_t v) {
    v &= 0x3ff;
    v = (v | (v << 16)) & 0x30000ff;
    v = (v | (v << 8)) & 0x300f00f;
    v = (v | (v << 4)) & 0x30c30c3;
    v = (v | (v << 2)) & 0x9249249;
    return v;
}

// Morton order of the finite points on a 1024^3 grid over their bounding box: the keys
// code << 32 | id of the finite points, sorted by cell code and then by id.
std::vector<uint64_t> spatial_order(const std::vector<Point3f>& points) {
    BoundingBox box;
    std::size_t finite = 0;
    for (const Point3f& p : points) {
        if (!is_finite(p)) continue;
        ++finite;
        box.include(p);
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = double(box.hi[a]) - double(box.lo[a]);
        scale[a] = extent > 0 ? 1023.0 / extent : 0.0;
    }
    std::vector<uint64_t> keys;
    keys.reserve(finite);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point3f& p = points[i];
        if (!is_finite(p)) continue;
        const double c[3] = {p.x, p.y, p.z};
        uint64_t code = 0;
        for (int a = 0; a < 3; ++a) {
            const auto cell = static_cast<uint64_t>((c[a] - double(box.lo[a])) * scale[a]);
            code |= spread_bits(cell) << a;
        }
        keys.push_back(code << 32 | static_cast<uint64_t>(i));
    }
    // Stable on the 30 code bits, so equal codes keep their ascending ids.
    radix_sort(keys, 32, 30, [](uint64_t key) { return key; });
    return keys;
}

bool coincide(const Point3f& a, const Point3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Runs up to this long are grouped by comparing each point with the earlier ones.
constexpr std::size_t kShortRun = 16;

// Sets first[k] for the storage positions k of [begin, end), one run of points that share their
// cell code (coincident points always do): the first position of the run at which the same point
// lies. Returns whether two of them coincide.
bool group_coincident(const std::vector<Point3f>& stored, std::size_t begin, std::size_t end,
                      std::vector<uint32_t>& first) {
    bool found = false;
    if (end - begin <= kShortRun) {
        for (std::size_t k = begin; k < end; ++k) {
            std::size_t j = begin;
            while (j < k && !(first[j] == j && coincide(stored[j], stored[k]))) ++j;
            first[k] = static_cast<uint32_t>(j);
            found = found || j != k;
        }
        return found;
    }
    std::vector<uint32_t> by_point(end - begin);
    for (std::size_t k = begin; k < end; ++k) by_point[k - begin] = static_cast<uint32_t>(k);
    const auto before = [&stored](uint32_t a, uint32_t b) {
        const Point3f &p = stored[a], &q = stored[b];
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        if (p.z != q.z) return p.z < q.z;
        return a < b;
    };
    std::sort(by_point.begin(), by_point.end(), before);
    for (std::size_t i = 0, group = 0; i < by_point.size(); ++i) {
        if (!coincide(stored[by_point[group]], stored[by_point[i]])) group = i;
        first[by_point[i]] = by_point[group];
        found = found || group != i;
    }
    return found;
}

// The points as nanoflann reads them while it builds the tree.
struct Dataset {
    const std::vector<Point3f>& points;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(uint32_t idx, std::size_t dim) const {
        const Point3f& p = points[idx];
        return dim == 0 ? p.x : (dim == 1 ? p.y : p.z);
    }
    template <class BoundingBox>
    bool kdtree_get_bbox(BoundingBox&) const {
        return false;
    }
};
using Index = nanoflann::KDTreeSingleIndexAdaptor<
    nanoflann::L2_Simple_Adaptor<float, Dataset, float, uint32_t>, Dataset, 3, uint32_t>;

// The number of nodes in the subtree of `node`, a node of a nanoflann index.
template <typename IndexNode>
std::size_t subtree_size(const IndexNode* node) {
    if (node->child1 == nullptr && node->child2 == nullptr) return 1;
    return 1 + subtree_size(node->child1) + subtree_size(node->child2);
}

}  // namespace

template <typename IndexNode>
uint32_t PointCloudKdTree::copy_nodes(const IndexNode* from, uint32_t parent) {
    const auto at = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    nodes_[at].parent = parent;
    if (from->child1 == nullptr && from->child2 == nullptr) {
        nodes_[at].begin = static_cast<uint32_t>(from->node_type.lr.left);
        nodes_[at].end = static_cast<uint32_t>(from->node_type.lr.right);
        for (uint32_t k = nodes_[at].begin; k < nodes_[at].end; ++k) leaf_of_[k] = at;
        return at;
    }
    copy_nodes(from->child1, at);
    const uint32_t second = copy_nodes(from->child2, at);
    Node& node = nodes_[at];
    node.begin = nodes_[at + 1].begin;
    node.end = nodes_[second].end;
    node.second = second;
    node.axis = from->node_type.sub.divfeat;
    node.low = from->node_type.sub.divlow;
    node.high = from->node_type.sub.divhigh;
    return at;
}

PointCloudKdTree::PointCloudKdTree(const std::vector<Point3f>& points) {
    const std::vector<uint64_t> keys = spatial_order(points);
    const std::size_t n = keys.size();
    std::vector<uint32_t> morton_ids(n);
    points_.resize(n);
    for (std::size_t m = 0; m < n; ++m) {
        morton_ids[m] = static_cast<uint32_t>(keys[m]);
        points_[m] = points[morton_ids[m]];
    }
    // The build starts from the Morton order, which fixes the tree and the order in which a
    // search visits the points of a leaf.
    const Dataset dataset{points_};
    auto index = std::make_unique<Index>(3, dataset, nanoflann::KDTreeSingleIndexAdaptorParams(10));

    // The points are then stored in the tree's own order, so that the points of a leaf lie next
    // to each other and a search reads them in one sweep; the visiting order stays the same.
    const std::vector<uint32_t>& tree_order = index->vAcc;
    std::vector<uint32_t> position_of_morton(n);
    std::vector<Point3f> stored(n);
    ids_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const uint32_t m = tree_order[k];
        position_of_morton[m] = static_cast<uint32_t>(k);
        stored[k] = points_[m];
        ids_[k] = morton_ids[m];
    }

    // Coincident points share their Morton cell, so they are grouped within its run; each
    // group then names its member stored first.
    bool coincident = false;
    std::vector<uint32_t> first(n);
    for (std::size_t begin = 0, end; begin < n; begin = end) {
        end = begin + 1;
        while (end < n && keys[end] >> 32 == keys[begin] >> 32) ++end;
        if (end - begin == 1) {
            first[begin] = static_cast<uint32_t>(begin);
        } else if (group_coincident(points_, begin, end, first)) {
            coincident = true;
        }
    }
    points_ = std::move(stored);
    if (n > 0) {
        leaf_of_.resize(n);
        nodes_.reserve(subtree_size(index->root_node));
        copy_nodes(index->root_node, kNoParent);
        for (int a = 0; a < 3; ++a) {
            box_low_[a] = index->root_bbox[a].low;
            box_high_[a] = index->root_bbox[a].high;
        }
    }
    index.reset();
    if (!coincident) return;
    std::vector<uint32_t> stored_first(n, UINT32_MAX);
    for (std::size_t m = 0; m < n; ++m) {
        uint32_t& head = stored_first[first[m]];
        head = std::min(head, position_of_morton[m]);
    }
    first_coincident_.resize(n);
    for (std::size_t m = 0; m < n; ++m) {
        first_coincident_[position_of_morton[m]] = stored_first[first[m]];
    }
}

PointCloudKdTree::~PointCloudKdTree() = default;

TreeOccupancy::TreeOccupancy(const PointCloudKdTree& tree, bool all)
    : tree_(tree), filled_(tree.nodes().size(), 0) {
    if (!all) return;
    // Children follow their parent, so a backward sweep fills them first.
    for (std::size_t node = filled_.size(); node-- > 0;) {
        const PointCloudKdTree::Node& n = tree.nodes()[node];
        filled_[node] = static_cast<uint8_t>(
            n.axis < 0 ? n.end - n.begin : (filled_[node + 1] != 0) + (filled_[n.second] != 0));
    }
}

void TreeOccupancy::add(uint32_t k) {
    // A node that was empty holds a point now, which its parent counts once.
    for (uint32_t node = tree_.leaf_of(k); node != PointCloudKdTree::kNoParent;
         node = tree_.nodes()[node].parent) {
        if (filled_[node]++ != 0) return;
    }
}

void TreeOccupancy::remove(uint32_t k) {
    for (uint32_t node = tree_.leaf_of(k); node != PointCloudKdTree::kNoParent;
         node = tree_.nodes()[node].parent) {
        if (--filled_[node] != 0) return;
    }
}

std::vector<uint32_t> PointCloudKdTree::storage_positions(std::size_t num_ids) const {
    std::vector<uint32_t> positions(num_ids, kNotStored);
    for (std::size_t k = 0; k < ids_.size(); ++k) positions[ids_[k]] = static_cast<uint32_t>(k);
    return positions;
}

void PointCloudKdTree::radius_search(const Point3f& q, float radius_sq, std::vector<Neighbor>& out,
                                     float eps, bool sorted) const {
    out.clear();
    visit_radius(
        q, radius_sq, [&](uint32_t k, float dist_sq) { out.emplace_back(ids_[k], dist_sq); }, eps);
    if (sorted) {
        std::sort(out.begin(), out.end(),
                  [](const Neighbor& a, const Neighbor& b) { return a.second < b.second; });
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
    void add(uint32_t k, float d) {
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
