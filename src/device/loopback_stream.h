#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "device/device_trace.h"
#include "device/pcm_layout.h"
#include "system/byte_ring_buffer.h"

namespace vozerididozirar {

/// Regroups the packets of one loopback capture into 10 ms blocks of 16-bit stereo. Its owner does the locking.
class LoopbackStream {
 public:
  uint32_t rate_hz() const { return rate_hz_; }
  void SetSampleRate(uint32_t rate_hz) { Change(rate_hz_, rate_hz); }
  void SetChannels(uint32_t channels) { Change(channels_, channels); }

  /// A packet that does not fit is dropped whole.
  void Queue(const void* data, uint32_t frames, uint32_t frame_bytes, SampleDataFormat format,
             const DeviceTrace& trace);
  /// Valid until the next call; empty when no whole block is queued or the format is not known yet.
  std::span<const int16_t> NextBlock(const DeviceTrace& trace);

 private:
  // Eight seconds of 48 kHz float stereo.
  static constexpr uint32_t kRingBytes = 3'072'000;

  /// Sets one property of the format. What is queued would be noise in another format, so a change drops it.
  void Change(uint32_t& property, uint32_t value);

  uint32_t rate_hz_ = 0;
  uint32_t channels_ = 0;
  uint32_t frame_bytes_ = 0;
  SampleDataFormat format_ = kSampleInt16;
  varadid::CByteRingBuffer ring_{kRingBytes};
  StereoAdapter adapter_;
  std::vector<uint8_t> device_block_;
  std::vector<int16_t> stereo_block_;
};

}  // namespace vozerididozirar
