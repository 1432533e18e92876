/*
 * Hands out aligned blocks on top of malloc. Such a block must go back through FreeAligned, which
 * recovers the address that free needs.
 */
#include "system/aligned_memory.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace vozerididozirar {

// The address that malloc gave is kept just before the aligned block.
void* AllocateAligned(size_t size, size_t alignment) {
  if (size == 0 || !std::has_single_bit(alignment)) return nullptr;
  // Room for the saved address plus the worst padding: 23 bytes for alignment 16 with 8-byte
  // pointers. A start of 0x1000 then gives the block 0x1010.
  const size_t extra = sizeof(void*) + alignment - 1;
  if (size > SIZE_MAX - extra) return nullptr;
  void* const start = std::malloc(size + extra);
  if (!start) return nullptr;
  auto* const block =
      static_cast<std::byte*>(AlignPointerUp(static_cast<std::byte*>(start) + sizeof(void*), alignment));
  std::memcpy(block - sizeof(void*), &start, sizeof(void*));
  return block;
}

void FreeAligned(void* block) {
  if (!block) return;
  void* start = nullptr;
  std::memcpy(&start, static_cast<std::byte*>(block) - sizeof(void*), sizeof(void*));
  std::free(start);
}

void* AlignPointerUp(void* pointer, size_t alignment) {
  if (!pointer || !std::has_single_bit(alignment)) return nullptr;
  // The masked negation is the distance to the next multiple: 7 for 0x1009 at alignment 16, 0 if
  // already aligned.
  return static_cast<std::byte*>(pointer) + (-reinterpret_cast<uintptr_t>(pointer) & (alignment - 1));
}

}  // namespace vozerididozirar
