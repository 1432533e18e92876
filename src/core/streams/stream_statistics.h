#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "signal/fixed_point.h"
#include "signal/siglib_vector.h"
#include "statistics/core_statics.h"

namespace varadid {

/// A pass over all streams that takes longer than this has made the device wait, and is logged.
inline constexpr uint32_t kBlockedPassMs = 30;

inline int32_t PeakOf(std::span<const int16_t> block) {
  return block.empty() ? 0 : vozerididozirar::SigLib_MaxAbsInt16(block.data(), static_cast<int>(block.size()));
}

/// How long the client's calls took during one pass over the streams.
struct CallTimes {
  void Add(uint32_t time_ms) {
    max_ms = std::max(max_ms, time_ms);
    sum_ms += time_ms;
  }

  uint32_t max_ms = 0;
  uint32_t sum_ms = 0;
};

/// Keeps a stream registered with the statistics, and reaches its counters without taking their lock.
class StreamCounters {
 public:
  StreamCounters(CAudioCoreStatics& statistics, uint64_t stream_id, AudioStreamStaticsType stream_type)
      : statistics_(statistics),
        stream_id_(stream_id),
        holder_(statistics.addAudioStreamStatics(stream_id, stream_type) == 0 ? statistics.GetStreamStatics(stream_id)
                                                                              : nullptr) {}
  ~StreamCounters() {
    if (holder_) statistics_.RemoveAudioStreamStatics(stream_id_);
  }
  StreamCounters(const StreamCounters&) = delete;
  StreamCounters& operator=(const StreamCounters&) = delete;

  /// For a key that counts milliseconds.
  void AddBlocks(AudioStaticsKey key, uint64_t blocks) { Add(key, vozerididozirar::Wrap32(blocks * 10)); }
  void Add(AudioStaticsKey key, int32_t value) {
    if (holder_) holder_->AddStatics(key, value);
  }

 private:
  CAudioCoreStatics& statistics_;
  const uint64_t stream_id_;
  CStreamStaticsHolder* const holder_;
};

}  // namespace varadid
