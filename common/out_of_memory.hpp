#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

namespace vanto {

/// A large structure of a call, as its allocation failure names it: the structure and the item
/// its size counts (a word whose plural takes an "s").
struct LargeStructure {
    const char* name;
    const char* item;
};

inline constexpr LargeStructure kContactMap{"contact map", "region"};
inline constexpr LargeStructure kKdTree{"kd-tree", "point"};
inline constexpr LargeStructure kVoxelIndex{"voxel index", "point"};
inline constexpr LargeStructure kChunkBuffers{"chunk buffers", "chunk"};

/// An allocation failure that says which structure did not fit, and for how many items: a
/// std::bad_alloc (MemoryError in Python) whose what() is "not enough memory for the <name> of
/// <count> <items>" ("1 chunk", "4 chunks"). The text lies in the object itself, so raising it
/// takes no further memory, and it keeps its type on the way from a worker thread to the caller.
class OutOfMemory : public std::bad_alloc {
  public:
    OutOfMemory(const LargeStructure& structure, uint64_t count) noexcept {
        std::snprintf(message_, sizeof message_, "not enough memory for the %s of %llu %s%s",
                      structure.name, static_cast<unsigned long long>(count), structure.item,
                      count == 1 ? "" : "s");
    }
    const char* what() const noexcept override { return message_; }

  private:
    char message_[96];
};

/// Returns allocate(), turning a std::bad_alloc it throws into OutOfMemory for `count` items of
/// `structure`; an OutOfMemory thrown inside (a structure within this one) passes unchanged.
template <typename Allocate>
decltype(auto) allocating(const LargeStructure& structure, uint64_t count, Allocate&& allocate) {
    try {
        return std::forward<Allocate>(allocate)();
    } catch (const OutOfMemory&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(structure, count);
    }
}

}  // namespace vanto
