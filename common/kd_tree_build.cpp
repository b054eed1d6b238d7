#include "common/kd_tree_build.hpp"

#include <algorithm>
#include <memory>
#include <nanoflann.hpp>

#include "common/thread_team.hpp"

// The build splits nodes with nanoflann's own middleSplit_ and divideTree and reads its vAcc
// permutation and node layout, members that other versions renamed or changed.
static_assert(NANOFLANN_VERSION >= 0x140 && NANOFLANN_VERSION < 0x150,
              "vanto's tree build drives nanoflann 1.4.x internals; found another version");

namespace vanto {
namespace {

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

// Writes the subtree of `from`, a node of an index whose positions start at `offset`, into the
// layout's nodes from index `at` on, below `parent`; returns the index after it.
uint32_t copy_nodes(const IndexNode* from, uint32_t parent, std::size_t offset, uint32_t at,
                    KdTreeLayout& layout) {
    KdTreeNode& node = layout.nodes[at];
    node.parent = parent;
    if (from->child1 == nullptr && from->child2 == nullptr) {
        node.begin = static_cast<uint32_t>(offset + from->node_type.lr.left);
        node.end = static_cast<uint32_t>(offset + from->node_type.lr.right);
        for (uint32_t k = node.begin; k < node.end; ++k) layout.leaf_of[k] = at;
        return at + 1;
    }
    const uint32_t second = copy_nodes(from->child1, at, offset, at + 1, layout);
    const uint32_t after = copy_nodes(from->child2, at, offset, second, layout);
    node.begin = layout.nodes[at + 1].begin;
    node.end = layout.nodes[second].end;
    node.second = second;
    node.axis = from->node_type.sub.divfeat;
    node.low = from->node_type.sub.divlow;
    node.high = from->node_type.sub.divhigh;
    return after;
}

// Fills the layout's nodes from a build in pieces, on up to `threads` threads.
void copy_build(const PieceBuild& build, unsigned threads, KdTreeLayout& layout) {
    layout.nodes.resize(build.node_count());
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
        KdTreeNode& node = layout.nodes[at];
        node.parent = parent;
        node.axis = top.axis;
        node.low = top.low;
        node.high = top.high;
        node.second = self(self, top.child[0], at, at + 1);
        return self(self, top.child[1], at, node.second);
    };
    place(place, build.tops().empty() ? -1 : 0, KdTreeNode::kNoParent, 0);
    for_each_block(copies.size(), 1, threads, [&](unsigned, std::size_t b, std::size_t e) {
        for (std::size_t c = b; c < e; ++c) {
            const auto& piece = build.pieces()[copies[c].piece];
            copy_nodes(piece.root, copies[c].parent, piece.begin, copies[c].at, layout);
        }
    });
    for (std::size_t t = top_at.size(); t-- > 0;) {
        KdTreeNode& node = layout.nodes[top_at[t]];
        node.begin = layout.nodes[top_at[t] + 1].begin;
        node.end = layout.nodes[node.second].end;
    }
}

}  // namespace

// The points as the build reads them, and the build.
struct KdTreeBuild::Pieces {
    Pieces(const std::vector<Point3f>& points, unsigned threads)
        : dataset{points}, build(dataset, threads) {}
    Dataset dataset;
    PieceBuild build;
};

KdTreeBuild::KdTreeBuild(const std::vector<Point3f>& points, unsigned threads)
    : pieces_(std::make_unique<Pieces>(points, threads)) {}

KdTreeBuild::~KdTreeBuild() = default;

const std::vector<uint32_t>& KdTreeBuild::order() const { return pieces_->build.order(); }

KdTreeLayout KdTreeBuild::layout(unsigned threads) const {
    const PieceBuild& build = pieces_->build;
    KdTreeLayout layout;
    layout.leaf_of.resize(build.order().size());
    copy_build(build, threads, layout);
    for (int a = 0; a < 3; ++a) {
        layout.box_low[a] = build.box()[a].low;
        layout.box_high[a] = build.box()[a].high;
    }
    return layout;
}

}  // namespace vanto
