#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "statistics/statics_keys.h"

namespace varadid {

enum AudioStreamStaticsType : int32_t {
  kStreamLocalCapture = 0,  ///< The core's own streams, whose ids are these values too.
  kStreamLocalRender = 1,
  kStreamCapture = 2,
  kStreamRender = 3,
};

/// The counters of one stream. Lock-free: any thread may call.
class CStreamStaticsHolder {
 public:
  CStreamStaticsHolder(uint64_t stream_id, int32_t stream_type);
  virtual ~CStreamStaticsHolder() = default;

  /// These give -1, and log, for a key that is not a stream's.
  int32_t AddStatics(uint32_t key, int32_t value);
  int32_t GetStatics(uint32_t key, uint64_t* value, bool reset);

  int32_t GetStreamType() const { return stream_type_; }
  void Reset();

 private:
  std::array<std::atomic<int32_t>, kLastStreamKey + 1> counters_;
  const uint64_t stream_id_;
  const int32_t stream_type_;
};

}  // namespace varadid
