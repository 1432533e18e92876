#pragma once

#include <cstdint>

#include "system/clock.h"

namespace varadid {

/// A stopwatch that starts at a given reading.
class TickOffsetTimer {
 public:
  void Start(int32_t offset_ms) {
    offset_ms_ = offset_ms;
    start_ms_ = TickCountMs();
  }
  int32_t Elapsed() const { return static_cast<int32_t>(TickCountMs() - start_ms_ + offset_ms_); }

 private:
  int32_t offset_ms_ = 0;
  uint32_t start_ms_ = 0;
};

}  // namespace varadid
