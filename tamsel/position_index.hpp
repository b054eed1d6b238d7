#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/flat_id_map.hpp"

namespace vanto::tamsel {

/// A map from the storage positions of some points of a KD-tree (what its visits report) to
/// 32-bit values, for lookups in search visitors. The positions are kept in pages of 256
/// consecutive ones, found through a small hash of page numbers: the points that one search
/// visits lie close in the tree's spatial order, so their lookups mostly share a page and read
/// neighbouring memory, where a hash of every position would jump around a large table.
class PositionIndex {
  public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    /// An empty index with room for about `expected` positions.
    explicit PositionIndex(std::size_t expected = 0) : page_of_(expected / kPageSize + 1) {
        entries_.reserve(expected + kPageSize);
    }

    /// Stores `value` for `position`, replacing what it held.
    void set(uint32_t position, uint32_t value) {
        const auto fresh = static_cast<uint32_t>(entries_.size() / kPageSize);
        const uint32_t page = page_of_.try_emplace(position / kPageSize, fresh);
        if (page == fresh) entries_.resize(entries_.size() + kPageSize, kAbsent);
        entries_[std::size_t{page} * kPageSize + position % kPageSize] = value;
    }

    /// The value stored for `position`; kAbsent when there is none.
    uint32_t find(uint32_t position) const {
        const uint32_t page = page_of_.find(position / kPageSize);
        if (page == FlatIdMap::kAbsent) return kAbsent;
        return entries_[std::size_t{page} * kPageSize + position % kPageSize];
    }

  private:
    static constexpr uint32_t kPageSize = 256;

    FlatIdMap page_of_;              // page number -> its index in entries_
    std::vector<uint32_t> entries_;  // kPageSize values per page
};

}  // namespace vanto::tamsel
