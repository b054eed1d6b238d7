#include "common/point_cloud.hpp"

#include <algorithm>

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

// Morton order of the finite points on a 1024^3 grid over their bounding box: returns the ids
// of the finite points, sorted by cell code and then by id.
std::vector<uint32_t> spatial_order(const std::vector<Point3f>& points) {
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
    std::vector<uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<uint32_t>(keys[i]);
    return order;
}

}  // namespace

PointCloudKdTree::PointCloudKdTree(const std::vector<Point3f>& points) {
    ids_ = spatial_order(points);
    data_.points.resize(ids_.size());
    for (std::size_t i = 0; i < ids_.size(); ++i) data_.points[i] = points[ids_[i]];
    index_ = std::make_unique<Index>(3, data_, nanoflann::KDTreeSingleIndexAdaptorParams(10));
}

PointCloudKdTree::~PointCloudKdTree() = default;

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

std::size_t PointCloudKdTree::knn_search(const Point3f& q, std::size_t k, uint32_t* ids,
                                         float* dist_sq) const {
    if (k == 0) return 0;
    const float query[3] = {q.x, q.y, q.z};
    nanoflann::KNNResultSet<float, uint32_t, std::size_t> results(k);
    results.init(ids, dist_sq);
    index_->findNeighbors(results, query, nanoflann::SearchParams());
    const std::size_t found = results.size();
    for (std::size_t i = 0; i < found; ++i) ids[i] = ids_[ids[i]];
    return found;
}

}  // namespace vanto
