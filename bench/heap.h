#pragma once

#include <cstddef>
#include <cstdint>

/// The program's use of the heap, that of the C libraries included.
namespace bench {

/// How often the calling thread has allocated so far.
uint64_t ThreadAllocations();

size_t HeapBytesInUse();

}  // namespace bench
