#include "core/stream_activity.h"

#include <algorithm>

#include "system/atomic_max.h"
#include "system/clock.h"
#include "system/sample_utilities.h"

namespace varadid {

std::optional<uint32_t> StreamActivity::NoteCallback() {
  const uint32_t now_ms = TickCountMs();
  const int64_t last_ms = last_callback_ms_.exchange(now_ms);
  if (last_ms == kNever) return std::nullopt;
  return now_ms - static_cast<uint32_t>(last_ms);
}

uint32_t StreamActivity::MsSinceLastCallback() const {
  const int64_t last_ms = last_callback_ms_;  // Before the clock is read, so that it cannot lie in the future.
  return last_ms == kNever ? 0 : TickCountMs() - static_cast<uint32_t>(last_ms);
}

int32_t StreamActivity::NotePeak(const int16_t* samples, int32_t count) {
  const int32_t peak = std::max(SampledPeakAbs(samples, count), 0);
  RaiseTo(peak_of_second, peak);
  RaiseTo(peak_of_report, peak);
  return peak;
}

}  // namespace varadid
