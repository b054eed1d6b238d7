#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/cell_key.hpp"
#include "common/open_addressing.hpp"

namespace vanto::subsampling {

/// A block of 4 x 4 x 4 cells of a grid that holds rows: the hash of its code, which of its cells
/// hold rows (bit `place` of `occupied`, never 0), and the numbers of its first cell and row. Its
/// cells are numbered one after another in place order, and their rows follow one another.
struct CellBlock {
    uint64_t hash = 0;
    uint64_t occupied = 0;
    uint32_t first_cell = 0;
    uint32_t first_row = 0;
};

/// Hash map from a block code to the block, over a fixed set of blocks: an open-addressing table
/// of the blocks themselves with linear probing, at most half full. The hash is a bijection of the
/// code, so a lookup compares hashes and touches nothing but the table. Callers pass the code's
/// hash along, so that they can fetch slots ahead of use.
class CellBlockTable {
  public:
    /// The hash of block code `code`.
    static uint64_t hash(uint64_t code) { return CellKeyHash::mix(code); }

    /// An empty table with room for `blocks` blocks.
    explicit CellBlockTable(std::size_t blocks = 0)
        : slots_(SlotRing::count_for(blocks, 2)), ring_(slots_.size()) {}

    /// Adds `block`, whose hash must not be in the table yet.
    void add(const CellBlock& block) {
        slots_[ring_.probe(ring_.masked_slot(block.hash),
                           [&](std::size_t i) { return slots_[i].occupied == 0; })] = block;
    }

    /// Starts loading the slot where a block of hash `hash` is looked for first.
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[ring_.masked_slot(hash)]); }

    /// The block of hash `hash`, or null when there is no such block.
    const CellBlock* find(uint64_t hash) const {
        const CellBlock& b = slots_[ring_.probe(ring_.masked_slot(hash), [&](std::size_t i) {
            return slots_[i].hash == hash || slots_[i].occupied == 0;
        })];
        return b.occupied == 0 ? nullptr : &b;
    }

  private:
    std::vector<CellBlock> slots_;  // an empty slot has no occupied cell
    SlotRing ring_;
};

}  // namespace vanto::subsampling
