#pragma once

#include <cstddef>

namespace test {

/// How often this thread has called `new`.
size_t AllocationCount();

/// During its scope, this thread's `new (std::nothrow)` gives null.
class OutOfMemory {
 public:
  OutOfMemory();
  ~OutOfMemory();
};

}  // namespace test
