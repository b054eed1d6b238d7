#include "common/point_cloud.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

// Sorts `keys` (cell code << 32 | id, listed by ascending id) as std::sort would: a stable radix
// sort on the 30 code bits, three digits of 10 bits, keeps equal codes in ascending id order.
void sort_by_code(std::vector<uint64_t>& keys) {
    constexpr int kDigitBits = 10;
    constexpr uint64_t kDigitMask = (uint64_t{1} << kDigitBits) - 1;
    std::vector<uint64_t> sorted(keys.size());
    for (int shift = 32; shift < 32 + 3 * kDigitBits; shift += kDigitBits) {
        std::array<std::size_t, (1 << kDigitBits) + 1> next{};
        for (uint64_t key : keys) ++next[((key >> shift) & kDigitMask) + 1];
        for (std::size_t d = 1; d < next.size(); ++d) next[d] += next[d - 1];
        for (uint64_t key : keys) sorted[next[(key >> shift) & kDigitMask]++] = key;
        keys.swap(sorted);
    }
}

// Morton order of the finite points on a 1024^3 grid over their bounding box: returns the ids
// of the finite points, sorted by cell code and then by id.
std::vector<uint32_t> spatial_order(const std::vector<Point3f>& points) {
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-lo[0], -lo[1], -lo[2]};
    std::size_t finite = 0;
    for (const Point3f& p : points) {
        if (!is_finite(p)) continue;
        ++finite;
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    double scale[3];
    for (int a = 0; a < 3; ++a) {
        const double extent = double(hi[a]) - double(lo[a]);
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
            const auto cell = static_cast<uint64_t>((c[a] - double(lo[a])) * scale[a]);
            code |= spread_bits(cell) << a;
        }
        keys.push_back(code << 32 | static_cast<uint64_t>(i));
    }
    sort_by_code(keys);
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

void PointCloudKdTree::radius_search(const Point3f& q, float radius, std::vector<Neighbor>& out,
                                     float eps, bool sorted) const {
    out.clear();
    visit_radius(
        q, radius, [&](uint32_t k, float dist_sq) { out.emplace_back(ids_[k], dist_sq); }, eps);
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
