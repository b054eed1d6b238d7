#include "common/point_cloud.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <nanoflann.hpp>

#include "common/bounding_box.hpp"
#include "common/radix_sort.hpp"
#include "common/thread_team.hpp"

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

// Rows per block of the passes over the points that run on several threads.
constexpr std::size_t kRowBlock = std::size_t{1} << 16;

// Morton order of the finite points on a 1024^3 grid over their bounding box: the keys
// code << 32 | id of the finite points, sorted by cell code and then by id.
std::vector<uint64_t> spatial_order(const std::vector<Point3f>& points, unsigned threads) {
    const std::size_t blocks = (points.size() + kRowBlock - 1) / kRowBlock;
    std::vector<BoundingBox> block_box(blocks);
    std::vector<std::size_t> block_start(blocks + 1, 0);  // of its keys
    for_each_block(points.size(), kRowBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        BoundingBox part;  // written once, so that threads share no cache line while they count
        std::size_t count = 0;
        for (std::size_t i = b; i < e; ++i) {
            if (!is_finite(points[i])) continue;
            ++count;
            part.include(points[i]);
        }
        block_box[b / kRowBlock] = part;
        block_start[b / kRowBlock + 1] = count;
    });
    BoundingBox box;
    for (std::size_t k = 0; k < blocks; ++k) {
        block_start[k + 1] += block_start[k];
        for (int a = 0; a < 3; ++a) {
            box.lo[a] = std::min(box.lo[a], block_box[k].lo[a]);
            box.hi[a] = std::max(box.hi[a], block_box[k].hi[a]);
        }
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = double(box.hi[a]) - double(box.lo[a]);
        scale[a] = extent > 0 ? 1023.0 / extent : 0.0;
    }
    std::vector<uint64_t> keys(block_start[blocks]);
    for_each_block(points.size(), kRowBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        std::size_t at = block_start[b / kRowBlock];
        for (std::size_t i = b; i < e; ++i) {
            const Point3f& p = points[i];
            if (!is_finite(p)) continue;
            const double c[3] = {p.x, p.y, p.z};
            uint64_t code = 0;
            for (int a = 0; a < 3; ++a) {
                const auto cell = static_cast<uint64_t>((c[a] - double(box.lo[a])) * scale[a]);
                code |= spread_bits(cell) << a;
            }
            keys[at++] = code << 32 | static_cast<uint64_t>(i);
        }
    });
    // Stable on the 30 code bits, so equal codes keep their ascending ids.
    radix_sort(
        keys, 32, 30, [](uint64_t key) { return key; }, threads);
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

using IndexNode = Index::Node;
using Box = Index::BoundingBox;
constexpr std::size_t kLeafSize = 10;

// The number of nodes in the subtree of `node`.
std::size_t subtree_size(const IndexNode* node) {
    if (node->child1 == nullptr && node->child2 == nullptr) return 1;
    return 1 + subtree_size(node->child1) + subtree_size(node->child2);
}

// The tree nanoflann builds over the points in their given order, put together from pieces: the
// top levels are split on the calling thread, as nanoflann itself splits a node, and each range
// below them is built by an index of its own, several at once. A node's split depends on its own
// range and box alone, so the tree and the points' final order are those of one whole build.
class PieceBuild {
  public:
    // A range below the top levels and the index that builds it.
    struct Piece {
        std::size_t begin, end;
        Box box;  // the box the range is split with, then the box of its points
        std::unique_ptr<Index> index;
        const IndexNode* root = nullptr;
        std::size_t nodes = 0;  // in its subtree
    };
    // A node of the top levels: its split, and each child as a top node (>= 0) or a piece
    // (-1 - its number).
    struct Top {
        int32_t axis = 0;
        float low = 0.f, high = 0.f;
        int32_t child[2] = {0, 0};
    };

    PieceBuild(const Dataset& dataset, unsigned threads)
        : dataset_(dataset),
          whole_(3, dataset,
                 nanoflann::KDTreeSingleIndexAdaptorParams(
                     kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex)) {
        whole_.init_vind();
        whole_.computeBoundingBox(box_);
        // Enough pieces for the threads to share them out evenly.
        int levels = 0;
        while (threads > 1 && (std::size_t{1} << levels) < 4 * std::size_t{threads}) ++levels;
        split_top(levels, threads);
        for_each_block(pieces_.size(), 1, threads, [&](unsigned, std::size_t b, std::size_t e) {
            for (std::size_t p = b; p < e; ++p) build(pieces_[p]);
        });
        box_ = tops_.empty() ? pieces_[0].box : finish(0);
    }

    const std::vector<Top>& tops() const { return tops_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    // The permutation of the points into the tree's order.
    const std::vector<uint32_t>& order() const { return whole_.vAcc; }
    // The box of all points.
    const Box& box() const { return box_; }
    // The number of nodes of the whole tree.
    std::size_t node_count() const {
        std::size_t count = tops_.size();
        for (const Piece& piece : pieces_) count += piece.nodes;
        return count;
    }

  private:
    // A range still to be split or made a piece, and where its reference goes: child `side` of
    // top node `parent` (none for the root).
    struct Range {
        std::size_t begin, end;
        Box box;
        int32_t parent;
        int side;
        std::size_t at_split = 0;
        int32_t axis = 0;
        float value = 0.f;
    };

    // Splits the ranges as nanoflann would, `levels` levels down, the ranges of one level on a
    // team (each permutes only its own part of the order); what is left becomes the pieces.
    void split_top(int levels, unsigned threads) {
        std::vector<Range> level{{0, whole_.vAcc.size(), box_, -1, 0}}, next;
        for (int l = 0; l <= levels && !level.empty(); ++l) {
            const bool last = l == levels;
            for_each_block(level.size(), 1, threads, [&](unsigned, std::size_t b, std::size_t e) {
                for (std::size_t r = b; r < e; ++r) {
                    Range& range = level[r];
                    if (last || range.end - range.begin <= kLeafSize) continue;
                    whole_.middleSplit_(whole_, range.begin, range.end - range.begin,
                                        range.at_split, range.axis, range.value, range.box);
                }
            });
            next.clear();
            for (const Range& range : level) {
                int32_t reference = 0;
                if (last || range.end - range.begin <= kLeafSize) {
                    pieces_.push_back({range.begin, range.end, range.box, nullptr, nullptr});
                    reference = -static_cast<int32_t>(pieces_.size());
                } else {
                    reference = static_cast<int32_t>(tops_.size());
                    tops_.emplace_back();
                    tops_.back().axis = range.axis;
                    Box first_box(range.box), second_box(range.box);
                    first_box[range.axis].high = range.value;
                    second_box[range.axis].low = range.value;
                    const std::size_t middle = range.begin + range.at_split;
                    next.push_back({range.begin, middle, first_box, reference, 0});
                    next.push_back({middle, range.end, second_box, reference, 1});
                }
                if (range.parent >= 0)
                    tops_[std::size_t(range.parent)].child[range.side] = reference;
            }
            level.swap(next);
        }
    }

    void build(Piece& piece) {
        piece.index = std::make_unique<Index>(
            3, dataset_,
            nanoflann::KDTreeSingleIndexAdaptorParams(
                kLeafSize, nanoflann::KDTreeSingleIndexAdaptorFlags::SkipInitialBuildIndex));
        std::vector<uint32_t>& own = piece.index->vAcc;
        own.assign(whole_.vAcc.begin() + long(piece.begin), whole_.vAcc.begin() + long(piece.end));
        piece.root = piece.index->divideTree(*piece.index, 0, own.size(), piece.box);
        piece.nodes = subtree_size(piece.root);
        std::copy(own.begin(), own.end(), whole_.vAcc.begin() + long(piece.begin));
    }

    // The box of the points under child reference `child`, once every piece is built; sets the
    // split bounds of the top nodes on the way, as nanoflann does after building both children.
    Box finish(int32_t child) {
        if (child < 0) return pieces_[std::size_t(-1 - child)].box;
        const Box first = finish(tops_[child].child[0]);
        const Box second = finish(tops_[child].child[1]);
        Top& top = tops_[child];
        top.low = first[top.axis].high;
        top.high = second[top.axis].low;
        Box both;
        for (int a = 0; a < 3; ++a) {
            both[a].low = std::min(first[a].low, second[a].low);
            both[a].high = std::max(first[a].high, second[a].high);
        }
        return both;
    }

    const Dataset& dataset_;
    Index whole_;  // holds the permutation and splits the top levels
    Box box_;
    std::vector<Top> tops_;
    std::vector<Piece> pieces_;
};

}  // namespace

template <typename IndexNode>
uint32_t PointCloudKdTree::copy_nodes(const IndexNode* from, uint32_t parent, std::size_t offset,
                                      uint32_t at) {
    Node& node = nodes_[at];
    node.parent = parent;
    if (from->child1 == nullptr && from->child2 == nullptr) {
        node.begin = static_cast<uint32_t>(offset + from->node_type.lr.left);
        node.end = static_cast<uint32_t>(offset + from->node_type.lr.right);
        for (uint32_t k = node.begin; k < node.end; ++k) leaf_of_[k] = at;
        return at + 1;
    }
    const uint32_t second = copy_nodes(from->child1, at, offset, at + 1);
    const uint32_t after = copy_nodes(from->child2, at, offset, second);
    node.begin = nodes_[at + 1].begin;
    node.end = nodes_[second].end;
    node.second = second;
    node.axis = from->node_type.sub.divfeat;
    node.low = from->node_type.sub.divlow;
    node.high = from->node_type.sub.divhigh;
    return after;
}

template <typename Build>
void PointCloudKdTree::copy_build(const Build& build, unsigned threads) {
    nodes_.resize(build.node_count());
    // The top nodes take their places in depth-first order and the pieces are given theirs;
    // the pieces are then copied on a team, and the top nodes' ranges are filled in backwards,
    // children before parents.
    struct Copy {
        std::size_t piece;
        uint32_t parent, at;
    };
    std::vector<Copy> copies;
    std::vector<uint32_t> top_at;
    const auto place = [&](const auto& self, int32_t child, uint32_t parent, uint32_t at) {
        if (child < 0) {
            const auto piece = std::size_t(-1 - child);
            copies.push_back({piece, parent, at});
            return at + static_cast<uint32_t>(build.pieces()[piece].nodes);
        }
        const auto& top = build.tops()[std::size_t(child)];
        top_at.push_back(at);
        Node& node = nodes_[at];
        node.parent = parent;
        node.axis = top.axis;
        node.low = top.low;
        node.high = top.high;
        node.second = self(self, top.child[0], at, at + 1);
        return self(self, top.child[1], at, node.second);
    };
    place(place, build.tops().empty() ? -1 : 0, kNoParent, 0);
    for_each_block(copies.size(), 1, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t c = b; c < e; ++c) {
            const auto& piece = build.pieces()[copies[c].piece];
            copy_nodes(piece.root, copies[c].parent, piece.begin, copies[c].at);
        }
    });
    for (std::size_t t = top_at.size(); t-- > 0;) {
        Node& node = nodes_[top_at[t]];
        node.begin = nodes_[top_at[t] + 1].begin;
        node.end = nodes_[node.second].end;
    }
}

PointCloudKdTree::PointCloudKdTree(const std::vector<Point3f>& points, unsigned threads) {
    const std::vector<uint64_t> keys = spatial_order(points, threads);
    const std::size_t n = keys.size();
    std::vector<uint32_t> morton_ids(n);
    points_.resize(n);
    for_each_block(n, kRowBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t m = b; m < e; ++m) {
            morton_ids[m] = static_cast<uint32_t>(keys[m]);
            points_[m] = points[morton_ids[m]];
        }
    });
    if (n == 0) return;
    // The build starts from the Morton order, which fixes the tree and the order in which a
    // search visits the points of a leaf.
    const Dataset dataset{points_};
    const PieceBuild build(dataset, threads);

    // The points are then stored in the tree's own order, so that the points of a leaf lie next
    // to each other and a search reads them in one sweep; the visiting order stays the same.
    const std::vector<uint32_t>& tree_order = build.order();
    std::vector<Point3f> stored(n);
    ids_.resize(n);
    for_each_block(n, kRowBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t k = b; k < e; ++k) {
            stored[k] = points_[tree_order[k]];
            ids_[k] = morton_ids[tree_order[k]];
        }
    });

    // Coincident points share their Morton cell, so they are grouped within its run, each block
    // of positions taking the runs that start in it; each group then names its member stored
    // first.
    std::atomic<bool> coincident{false};
    std::vector<uint32_t> first(n);
    const auto same_cell = [&](std::size_t a, std::size_t b) {
        return keys[a] >> 32 == keys[b] >> 32;
    };
    for_each_block(n, kRowBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        bool found = false;
        std::size_t begin = b;
        while (begin < e && begin > 0 && same_cell(begin, begin - 1)) ++begin;
        for (std::size_t end; begin < e; begin = end) {
            end = begin + 1;
            while (end < n && same_cell(end, begin)) ++end;
            if (end - begin == 1) {
                first[begin] = static_cast<uint32_t>(begin);
            } else if (group_coincident(points_, begin, end, first)) {
                found = true;
            }
        }
        if (found) coincident = true;
    });
    points_ = std::move(stored);
    leaf_of_.resize(n);
    copy_build(build, threads);
    for (int a = 0; a < 3; ++a) {
        box_low_[a] = build.box()[a].low;
        box_high_[a] = build.box()[a].high;
    }
    if (!coincident) return;
    std::vector<uint32_t> position_of_morton(n);
    for (std::size_t k = 0; k < n; ++k)
        position_of_morton[tree_order[k]] = static_cast<uint32_t>(k);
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

TreeOccupancy::TreeOccupancy(const PointCloudKdTree& tree)
    : tree_(tree), filled_(tree.nodes().size(), 0) {}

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
