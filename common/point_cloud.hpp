#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nanoflann.hpp>
#include <utility>
#include <vector>

namespace vanto {

/// One point or one normal.
struct Point3f {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

/// Whether all three coordinates of `p` are finite (neither NaN nor infinite).
inline bool is_finite(const Point3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

/// The points of a call in input order (a point's position is its id) and, when given or
/// computed, one normal per point with the same ids.
struct PointCloud {
    std::vector<Point3f> points;
    std::vector<Point3f> normals;
};

/// A search result: the point id in the cloud and its squared distance to the query.
using Neighbor = std::pair<uint32_t, float>;

/// KD-tree over the finite points of a cloud (leaf size 10, built once on one thread, then
/// read-only and safe to search from several threads at once).
///
/// Points with a NaN or infinite coordinate are left out of the tree: their squared distance to
/// any query is never a finite value below a bound, so leaving them out changes no result while
/// keeping them would corrupt the tree's splits. The finite points are stored in a copy in the
/// order of the tree's leaves, so that neighbouring points lie close in memory and a search reads
/// each leaf in one sweep; results carry the cloud's ids.
class PointCloudKdTree {
  public:
    explicit PointCloudKdTree(const std::vector<Point3f>& points);
    ~PointCloudKdTree();
    PointCloudKdTree(const PointCloudKdTree&) = delete;
    PointCloudKdTree& operator=(const PointCloudKdTree&) = delete;

    /// Calls visit(k, dist_sq) for the storage position k (see stored_id and stored_point) of
    /// every point whose squared distance dist_sq to `q` is strictly less than `radius_sq`: the
    /// argument bounds the squared distance, not the distance. Nothing is stored, and data kept
    /// by storage position is read from neighbouring memory. `eps` >= 0 lets the search skip
    /// subtrees whose lower bound times (1 + eps) exceeds `radius_sq`. The order of the visits
    /// means nothing. A non-finite query or an empty tree visits nothing.
    template <typename Visit>
    void visit_radius(const Point3f& q, float radius_sq, Visit&& visit, float eps = 0.f) const {
        const float query[3] = {q.x, q.y, q.z};
        VisitingResults<Visit> results{radius_sq, visit};
        index_->findNeighbors(results, query, nanoflann::SearchParams(32, eps, false));
    }

    /// Fills `out` (cleared first) with the cloud ids and squared distances of the points that
    /// visit_radius visits; in ascending squared distance when `sorted`.
    void radius_search(const Point3f& q, float radius_sq, std::vector<Neighbor>& out,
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
    const Point3f& stored_point(std::size_t k) const { return data_.points[k]; }

    /// The storage position of the first stored point (the lowest position) that lies exactly
    /// where the point at storage position `k` lies: `k` itself unless an earlier point coincides
    /// with it. Searches from coincident points find the same points in the same order, so their
    /// results are computed once, for the first, and taken over by the others.
    uint32_t first_coincident(std::size_t k) const {
        return first_coincident_.empty() ? static_cast<uint32_t>(k) : first_coincident_[k];
    }

    /// Whether two stored points coincide.
    bool has_coincident_points() const { return !first_coincident_.empty(); }

  private:
    struct Dataset {
        std::vector<Point3f> points;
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

    // Radius result set that hands each point found to a visitor instead of storing it.
    template <typename Visit>
    struct VisitingResults {
        using DistanceType = float;
        using IndexType = uint32_t;

        float radius_sq;
        Visit& visit;

        bool full() const { return true; }
        float worstDist() const { return radius_sq; }
        bool addPoint(float dist, uint32_t index) {
            if (dist < radius_sq) visit(index, dist);
            return true;
        }
    };
    using Index = nanoflann::KDTreeSingleIndexAdaptor<
        nanoflann::L2_Simple_Adaptor<float, Dataset, float, uint32_t>, Dataset, 3, uint32_t>;

    Dataset data_;                            // finite points in spatial order
    std::vector<uint32_t> ids_;               // cloud id of each point of data_
    std::vector<uint32_t> first_coincident_;  // of each point of data_; empty when none coincide
    std::unique_ptr<Index> index_;
};

}  // namespace vanto
