#pragma once

#include <nanoflann.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vanto {

/// One point or one normal.
struct Point3f {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
};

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
/// keeping them would corrupt the tree's splits. The finite points are stored in a spatially
/// sorted copy so that neighbouring points lie close in memory; results carry the cloud's ids.
class PointCloudKdTree {
public:
    explicit PointCloudKdTree(const std::vector<Point3f>& points);
    ~PointCloudKdTree();
    PointCloudKdTree(const PointCloudKdTree&) = delete;
    PointCloudKdTree& operator=(const PointCloudKdTree&) = delete;

    /// Fills `out` (cleared first) with the points whose squared distance to `q` is strictly
    /// less than `radius`: the argument bounds the squared distance, not the distance. `eps` >= 0
    /// lets the search skip subtrees whose lower bound times (1 + eps) exceeds `radius`. Results
    /// are in ascending squared distance when `sorted`, otherwise in no meaningful order. A
    /// non-finite query or an empty tree gives no results.
    void radius_search(const Point3f& q, float radius, std::vector<Neighbor>& out,
                       float eps = 0.f, bool sorted = false) const;

    /// Calls visit(id, p, dist_sq) for every point p (cloud id `id`) whose squared distance
    /// dist_sq to `q` is strictly less than `radius` (the argument bounds the squared distance),
    /// in the order in which `radius_search` reports them, without storing them. A non-finite
    /// query or an empty tree visits nothing.
    template <typename Visit>
    void visit_radius(const Point3f& q, float radius, Visit&& visit) const {
        const float query[3] = {q.x, q.y, q.z};
        VisitingResults<Visit> results{radius, ids_.data(), data_.points.data(), visit};
        index_->findNeighbors(results, query, nanoflann::SearchParams(32, 0.f, false));
    }

    /// Writes the up to `k` nearest points to `q` (ascending squared distance; a point replaces
    /// the k-th candidate only when strictly nearer) into `ids` and `dist_sq`; returns how many.
    /// Fewer than `k` come back only when the tree holds fewer than `k` points.
    std::size_t knn_search(const Point3f& q, std::size_t k, uint32_t* ids, float* dist_sq) const;

    /// Number of points in the tree (the finite points of the cloud).
    std::size_t size() const { return ids_.size(); }

    /// Cloud ids of the points in the tree (the finite points), in the tree's spatial order.
    const std::vector<uint32_t>& spatial_ids() const { return ids_; }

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

        float radius;
        const uint32_t* ids;
        const Point3f* points;
        Visit& visit;

        bool full() const { return true; }
        float worstDist() const { return radius; }
        bool addPoint(float dist, uint32_t index) {
            if (dist < radius) visit(ids[index], points[index], dist);
            return true;
        }
    };
    using Index = nanoflann::KDTreeSingleIndexAdaptor<
        nanoflann::L2_Simple_Adaptor<float, Dataset, float, uint32_t>, Dataset, 3, uint32_t>;

    Dataset data_;               // finite points in spatial order
    std::vector<uint32_t> ids_;  // cloud id of each point of data_
    std::unique_ptr<Index> index_;
};

}  // namespace vanto
