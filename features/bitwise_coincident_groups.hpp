#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/open_addressing.hpp"
#include "common/point_cloud.hpp"

namespace vanto::features {

/// Groups points whose coordinates are the same bit for bit, so that whatever is computed from
/// a point alone is computed once per group. An open-addressing table of the group leaders, at
/// most half full, finds them in one pass; its slots grow to the largest call and are then reused.
///
/// Unlike CoincidentGroups, whose equal coordinates put -0 with +0, the key is the raw bits:
/// points that are the same bit for bit always share a position, so no group mixes two
/// positions, and the hash needs no normalising of each coordinate; a -0 and a +0 copy of a
/// point only make two groups that each compute their own features.
class BitwiseCoincidentGroups {
  public:
    /// Finds the groups of `points[0, count)`: first(k) is then the lowest k' with points[k'] the
    /// same bits as points[k] (k itself when none before it is).
    void group(const Point3f* points, uint32_t count) {
        first_.resize(count);
        if (count <= 1) {
            if (count == 1) first_[0] = 0;
            return;
        }
        const SlotRing ring(SlotRing::count_for(count, 8));
        slots_.assign(ring.count(), kEmpty);
        for (uint32_t k = 0; k < count; ++k) {
            const Bits b = bits_of(points[k]);
            uint32_t& slot = slots_[ring.probe(ring.fibonacci_slot(b.hash()), [&](std::size_t s) {
                return slots_[s] == kEmpty || bits_of(points[slots_[s]]) == b;
            })];
            if (slot == kEmpty) slot = k;
            first_[k] = slot;
        }
    }

    uint32_t first(uint32_t k) const { return first_[k]; }

  private:
    static constexpr uint32_t kEmpty = UINT32_MAX;

    /// The three coordinates' bits.
    struct Bits {
        uint32_t x, y, z;
        bool operator==(const Bits& o) const { return x == o.x && y == o.y && z == o.z; }
        uint64_t hash() const {
            return (uint64_t{x} << 32 | y) ^ (uint64_t{z} * 0xC2B2AE3D27D4EB4Full);
        }
    };
    static_assert(sizeof(Bits) == sizeof(Point3f));
    static Bits bits_of(const Point3f& p) {
        Bits b;
        std::memcpy(&b, &p, sizeof(Bits));
        return b;
    }

    std::vector<uint32_t> slots_;  // the first point of a group, or kEmpty
    std::vector<uint32_t> first_;
};

}  // namespace vanto::features
