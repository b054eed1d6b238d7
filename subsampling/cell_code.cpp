#include "subsampling/cell_code.hpp"

#include <algorithm>

namespace vanto::subsampling {
namespace {

// Widest block field: three and the place of a cell fit into 64 bits, and a span of 2^21 cells
// is far beyond any scan.
constexpr unsigned kMaxFieldBits = 19;

unsigned bit_width(uint64_t v) {
    return v == 0 ? 0 : 64 - static_cast<unsigned>(__builtin_clzll(v));
}

}  // namespace

CellCoding coding_up_to(const std::array<int64_t, 3>& highest) {
    CellCoding coding;
    coding.highest = highest;
    unsigned block_bits = 0;
    for (int a = 2; a >= 0; --a) {
        const auto blocks = static_cast<uint64_t>(highest[a] / kBlockEdge);
        const unsigned width = std::min(kMaxFieldBits, bit_width(blocks));
        coding.mask[a] = (uint64_t{1} << width) - 1;
        coding.shift[a] = block_bits;
        block_bits += width;
    }
    coding.bits = block_bits + 6;
    return coding;
}

}  // namespace vanto::subsampling
