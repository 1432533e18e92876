#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/pcm_block.h"

namespace varadid {

/// The signs of life of one audio stream, left by its thread for the device thread to judge. Lock-free.
class StreamActivity {
 public:
  /// Notes the time of a callback and returns the ms since the one before, if there was one.
  std::optional<uint32_t> NoteCallback();
  /// 0 when none was seen.
  uint32_t MsSinceLastCallback() const;
  void ForgetLastCallback() { last_callback_ms_ = kNever; }

  /// Raises both peaks to that of a sample of the block, and returns it.
  int32_t NotePeak(const int16_t* samples, int32_t count);

  std::atomic<uint32_t> blocks = 0;
  std::atomic<PcmFormat> format;
  std::atomic<uint32_t> peak_of_second = 0;
  std::atomic<uint32_t> peak_of_report = 0;  ///< Since the last 10 s status log.

 private:
  static constexpr int64_t kNever = -1;

  std::atomic<int64_t> last_callback_ms_ = kNever;
};

}  // namespace varadid
