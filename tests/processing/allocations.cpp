/*
 * Replaces the program's global `new` and `delete`, so that tests can count a thread's allocations
 * and make its non-throwing `new` fail.
 */
#include "allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t allocation_count = 0;
thread_local bool out_of_memory = false;

}  // namespace

void* operator new(size_t bytes) {
  ++allocation_count;
  // malloc may give null for zero bytes, which would abort below.
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) std::abort();
  return block;
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  // Goes through the plain form, so a success is counted and a simulated failure is not.
  return out_of_memory ? nullptr : operator new(bytes);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace test {

size_t AllocationCount() { return allocation_count; }
OutOfMemory::OutOfMemory() { out_of_memory = true; }
OutOfMemory::~OutOfMemory() { out_of_memory = false; }

}  // namespace test
