#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/kd_tree_build.hpp"
#include "common/points.hpp"

namespace vanto {

class TreeOccupancy;

/// A point that a search meets: its squared distance to the query and the query less the point
/// (dx, dy, dz), as the search computed them.
struct SearchHit {
    float dist_sq, dx, dy, dz;
};

/// KD-tree over the finite points of a cloud (leaf size 10, built once, then read-only and safe
/// to search from several threads at once).
///
/// Points with a NaN or infinite coordinate are left out of the tree: their squared distance to
/// any query is never a finite value below a bound, so leaving them out changes no result while
/// keeping them would corrupt the tree's splits. The finite points are stored in a copy in the
/// order of the tree's leaves, so that neighbouring points lie close in memory and a search reads
/// each leaf in one sweep; results carry the cloud's ids.
class PointCloudKdTree {
  public:
    /// Builds the tree on up to `threads` threads (the calling one among them); the tree is the
    /// same for any number. Throws OutOfMemory for the kd-tree when it does not fit.
    explicit PointCloudKdTree(const std::vector<Point3f>& points, unsigned threads = 1);
    ~PointCloudKdTree();
    PointCloudKdTree(const PointCloudKdTree&) = delete;
    PointCloudKdTree& operator=(const PointCloudKdTree&) = delete;

    /// Calls visit(k, dist_sq) for the storage position k (see stored_id and stored_point) of
    /// every point whose squared distance dist_sq to `q` is strictly less than `radius_sq`: the
    /// argument bounds the squared distance, not the distance. Nothing is stored, and data kept
    /// by storage position is read from neighbouring memory. `eps` >= 0 lets the search skip
    /// subtrees whose lower bound times (1 + eps) exceeds `radius_sq`. The order of the visits is
    /// fixed by the tree and `q` alone. A non-finite query or an empty tree visits nothing.
    template <typename Visit>
    void visit_radius(const Point3f& q, float radius_sq, Visit&& visit, float eps = 0.f) const {
        RadiusResults<Visit> results{radius_sq, &visit};
        search(q, eps, results, [](uint32_t) { return true; });
    }

    /// Folds the points that visit_radius (with eps 0) visits into `state`, in the same order,
    /// and returns it: fold(state, hit) for each (see SearchHit). The state is copied into each
    /// leaf and back, so that a small one (a few sums) stays in registers while the leaf's points
    /// are folded in, where a visit's captured variables would be stored after every point.
    template <typename State, typename Fold>
    State fold_radius(const Point3f& q, float radius_sq, State state, Fold&& fold) const {
        FoldResults<State, std::remove_reference_t<Fold>> results{radius_sq, std::move(state),
                                                                  &fold};
        search(q, 0.f, results, [](uint32_t) { return true; });
        return results.state;
    }

    /// Like visit_radius, in the same order, but skipping the subtrees in which `occupied`
    /// counts no point: the points it does visit are those of the leaves that hold one (defined
    /// with TreeOccupancy).
    template <typename Visit>
    void visit_radius(const Point3f& q, float radius_sq, const TreeOccupancy& occupied,
                      Visit&& visit, float eps = 0.f) const;

    /// Fills `out` (cleared first) with the cloud ids and squared distances of the points that
    /// visit_radius visits; in ascending squared distance when `sorted`.
    void radius_search(const Point3f& q, float radius_sq, std::vector<Neighbour>& out,
                       float eps = 0.f, bool sorted = false) const;

    /// Writes the up to `k` nearest points to `q` (ascending squared distance; a point replaces
    /// the k-th candidate only when strictly nearer) into `ids` and `dist_sq`; returns how many.
    /// Fewer than `k` come back only when the tree holds fewer than `k` points.
    std::size_t knn_search(const Point3f& q, std::size_t k, uint32_t* ids, float* dist_sq) const;

    /// Number of points in the tree (the finite points of the cloud).
    std::size_t size() const { return ids_.size(); }

    /// The cloud id of each point of the tree, in the tree's spatially ordered storage order: a
    /// query order in which consecutive queries lie close together.
    const std::vector<uint32_t>& storage_ids() const { return ids_; }

    /// The storage position of each cloud id 0 .. num_ids - 1 (the inverse of storage_ids), and
    /// kNotStored for the ids the tree leaves out.
    std::vector<uint32_t> storage_positions(std::size_t num_ids) const;
    static constexpr uint32_t kNotStored = UINT32_MAX;

    /// The cloud id of the point at storage position `k`.
    uint32_t stored_id(std::size_t k) const { return ids_[k]; }

    /// The point at storage position `k`.
    const Point3f& stored_point(std::size_t k) const { return points_[k]; }

    /// The stored points grouped by position, over the storage positions: first(k) is the lowest
    /// storage position at which the point at `k` lies. Searches from coincident points find the
    /// same points in the same order, so their results are computed once, for the first, and
    /// taken over by the others.
    const CoincidentGroups& coincident() const { return coincident_; }

    /// A node of the tree (see KdTreeNode), over the storage positions.
    using Node = KdTreeNode;
    static constexpr uint32_t kNoParent = KdTreeNode::kNoParent;

    /// The nodes, root first; empty for an empty tree.
    const std::vector<Node>& nodes() const { return nodes_; }

    /// The leaf that holds storage position `k`.
    uint32_t leaf_of(std::size_t k) const { return leaf_of_[k]; }

  private:
    // The constructor's work, whose allocation failures it names.
    void build(const std::vector<Point3f>& points, unsigned threads);

    // Hands every point below a fixed bound on its squared distance to a visitor.
    template <typename Visit>
    struct RadiusResults {
        float radius_sq;
        std::remove_reference_t<Visit>* visit;
        float bound() const { return radius_sq; }
        void add(uint32_t k, const SearchHit& hit) { (*visit)(k, hit.dist_sq); }
    };

    // Folds every point below a fixed bound on its squared distance into a state.
    template <typename State, typename Fold>
    struct FoldResults {
        float radius_sq;
        State state;
        Fold* fold;
        float bound() const { return radius_sq; }
        void add(uint32_t, const SearchHit& hit) { (*fold)(state, hit); }
    };

    // The search: from the root, the nearer child first, the farther one when the lower bound
    // of its squared distance (kept per axis in `dists`) times 1 + eps is within
    // results.bound(); a leaf's points are tested against the bound as the leaf is entered, and
    // a subtree is entered only when enter(node) says so.
    template <typename Results, typename Enter>
    void search(const Point3f& q, float eps, Results& results, Enter&& enter) const;
    template <typename Results, typename Enter>
    void search_node(uint32_t node, const float q[3], float eps_error, float mindist_sq,
                     float dists[3], Results& results, Enter& enter) const;

    std::vector<Point3f> points_;  // finite points in the order of the leaves
    std::vector<uint32_t> ids_;    // cloud id of each point of points_
    CoincidentGroups coincident_;  // of the storage positions
    std::vector<Node> nodes_;
    std::vector<uint32_t> leaf_of_;       // of each storage position
    float box_low_[3] = {0.f, 0.f, 0.f};  // bounding box of the stored points
    float box_high_[3] = {0.f, 0.f, 0.f};
};

template <typename Results, typename Enter>
void PointCloudKdTree::search(const Point3f& q, float eps, Results& results, Enter&& enter) const {
    if (nodes_.empty()) return;
    const float query[3] = {q.x, q.y, q.z};
    float dists[3] = {0.f, 0.f, 0.f};
    float mindist_sq = 0.f;
    for (int a = 0; a < 3; ++a) {
        if (query[a] < box_low_[a]) {
            dists[a] = (query[a] - box_low_[a]) * (query[a] - box_low_[a]);
            mindist_sq += dists[a];
        }
        if (query[a] > box_high_[a]) {
            dists[a] = (query[a] - box_high_[a]) * (query[a] - box_high_[a]);
            mindist_sq += dists[a];
        }
    }
    search_node(0, query, 1.f + eps, mindist_sq, dists, results, enter);
}

template <typename Results, typename Enter>
void PointCloudKdTree::search_node(uint32_t node, const float q[3], float eps_error,
                                   float mindist_sq, float dists[3], Results& results,
                                   Enter& enter) const {
    if (!enter(node)) return;
    const Node& n = nodes_[node];
    if (n.axis < 0) {
        // The leaf is scanned with a copy of the results, written back after it, so that what
        // they gather stays in registers instead of going to memory after every point.
        Results local = results;
        const float bound = local.bound();
        for (uint32_t k = n.begin; k < n.end; ++k) {
            const Point3f& p = points_[k];
            const float dx = q[0] - p.x, dy = q[1] - p.y, dz = q[2] - p.z;
            const float dist_sq = dx * dx + dy * dy + dz * dz;
            if (dist_sq < bound) local.add(k, SearchHit{dist_sq, dx, dy, dz});
        }
        results = local;
        return;
    }
    const float value = q[n.axis];
    const float diff_low = value - n.low;
    const float diff_high = value - n.high;
    uint32_t nearer = node + 1, farther = n.second;
    float cut = diff_high * diff_high;
    if (!(diff_low + diff_high < 0)) {  // a NaN query goes to the second child
        std::swap(nearer, farther);
        cut = diff_low * diff_low;
    }
    search_node(nearer, q, eps_error, mindist_sq, dists, results, enter);
    const float saved = dists[n.axis];
    const float farther_sq = mindist_sq + cut - saved;
    dists[n.axis] = cut;
    if (farther_sq * eps_error <= results.bound()) {
        search_node(farther, q, eps_error, farther_sq, dists, results, enter);
    }
    dists[n.axis] = saved;
}

}  // namespace vanto
