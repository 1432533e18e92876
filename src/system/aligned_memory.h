#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace vozerididozirar {

/// Null for size 0, for an alignment that is not a power of two, and when memory runs out. Free with FreeAligned.
void* AllocateAligned(size_t size, size_t alignment);
void FreeAligned(void* block);

/// Null for a null pointer or an alignment that is not a power of two.
void* AlignPointerUp(void* pointer, size_t alignment);

struct AlignedDeleter {
  void operator()(void* block) const { FreeAligned(block); }
};

template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedDeleter>;

/// `count` zeroed numbers; null where AllocateAligned gives null.
template <typename T>
requires std::is_arithmetic_v<T> AlignedArray<T> MakeAlignedArray(size_t count, size_t alignment) {
  if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  void* block = AllocateAligned(count * sizeof(T), alignment);
  if (block) std::memset(block, 0, count * sizeof(T));
  return AlignedArray<T>(static_cast<T*>(block));
}

}  // namespace vozerididozirar
