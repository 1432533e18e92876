#pragma once

#include <xmmintrin.h>

namespace vozerididozirar {

/// In silence a recursive filter decays into denormal numbers and stays there, and each operation on one costs as much
/// as a hundred others. While this object lives, the calling thread rounds them to zero instead.
class ScopedFlushToZero {
 public:
  ScopedFlushToZero() { _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON); }
  ~ScopedFlushToZero() { _MM_SET_FLUSH_ZERO_MODE(callers_mode_); }
  ScopedFlushToZero(const ScopedFlushToZero&) = delete;
  ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

 private:
  const unsigned callers_mode_ = _MM_GET_FLUSH_ZERO_MODE();
};

}  // namespace vozerididozirar
