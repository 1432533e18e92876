#pragma once

#include <ravoaudio/statics.h>

#include <atomic>
#include <cstdint>

namespace varadid {

constexpr uint32_t kLastStreamKey = a_render_plc_time;
constexpr uint32_t kFirstGlobalKey = a_render_frames;
constexpr uint32_t kLastGlobalKey = a_d_lpb_fm_cnt;

/// Null for a key that appears in no report.
const char* ReportName(uint32_t key);

int32_t StartValue(uint32_t key);

/// Applies `value` by the key's own rule: count, add, keep the larger or replace. Leaves alone the keys that are
/// derived from others or are not in use.
void UpdateCounter(uint32_t key, std::atomic<int32_t>& counter, int32_t value);

/// Sign-extended, as requests and reports hand it out.
inline uint64_t ReadCounter(std::atomic<int32_t>& counter, bool reset) {
  return static_cast<uint64_t>(int64_t{reset ? counter.exchange(0) : counter.load()});
}

}  // namespace varadid
