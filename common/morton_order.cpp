#include "common/morton_order.hpp"

#include <algorithm>
#include <atomic>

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

bool coincide(const Point3f& a, const Point3f& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Runs up to this long are grouped by comparing each point with the earlier ones.
constexpr std::size_t kShortRun = 16;

// Sets first[k] for the positions k of [begin, end), one run of points that share their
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

}  // namespace

std::vector<uint64_t> morton_order(const std::vector<Point3f>& points, unsigned threads) {
    const std::size_t blocks = (points.size() + kPointBlock - 1) / kPointBlock;
    std::vector<BoundingBox> block_box(blocks);
    std::vector<std::size_t> block_start(blocks + 1, 0);  // of its keys
    for_each_block(
        points.size(), kPointBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
            BoundingBox part;  // written once, so that threads share no cache line while they count
            std::size_t count = 0;
            for (std::size_t i = b; i < e; ++i) {
                if (!is_finite(points[i])) continue;
                ++count;
                part.include(points[i]);
            }
            block_box[b / kPointBlock] = part;
            block_start[b / kPointBlock + 1] = count;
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
    for_each_block(
        points.size(), kPointBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
            std::size_t at = block_start[b / kPointBlock];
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

CoincidentGroups group_coincident_in_morton_order(const std::vector<uint64_t>& keys,
                                                  const std::vector<Point3f>& sorted,
                                                  unsigned threads) {
    // Each block of positions takes the runs that start in it.
    const std::size_t n = keys.size();
    std::atomic<bool> coincident{false};
    std::vector<uint32_t> first(n);
    const auto same_cell = [&](std::size_t a, std::size_t b) {
        return keys[a] >> 32 == keys[b] >> 32;
    };
    for_each_block(n, kPointBlock, threads, [&](unsigned, std::size_t b, std::size_t e) {
        bool found = false;
        std::size_t begin = b;
        while (begin < e && begin > 0 && same_cell(begin, begin - 1)) ++begin;
        for (std::size_t end; begin < e; begin = end) {
            end = begin + 1;
            while (end < n && same_cell(end, begin)) ++end;
            if (end - begin == 1) {
                first[begin] = static_cast<uint32_t>(begin);
            } else if (group_coincident(sorted, begin, end, first)) {
                found = true;
            }
        }
        if (found) coincident = true;
    });
    if (!coincident) return {};
    return CoincidentGroups(std::move(first));
}

}  // namespace vanto
