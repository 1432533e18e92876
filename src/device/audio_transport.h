#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The way audio leaves and enters the device layer. All PCM is interleaved, and valid during the call only.
/// Each operation arrives on the real-time thread of its stream, so it must return quickly.
class AudioTransport {
 public:
  /// One captured block of 16-bit PCM, which the transport may overwrite. `new_mic_level` is 0 on entry; any other
  /// value asks the device's analog gain control for that level, unless the result is -1.
  virtual int32_t Recording(int16_t* samples, uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                            uint32_t sample_rate_hz, uint32_t total_delay_ms, int32_t clock_drift,
                            uint32_t current_mic_level, bool key_pressed, uint32_t& new_mic_level) = 0;

  /// Asks for one block of 16-bit stereo. `samples` holds the previous block on entry. Only the first
  /// `samples_delivered` frames are played: the rest of the block is silenced afterwards.
  virtual int32_t NeedMorePlayData(uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                                   uint32_t sample_rate_hz, int16_t* samples, uint32_t& samples_delivered,
                                   int64_t* elapsed_time_ms, int64_t* ntp_time_ms) = 0;

  /// PCM from outside the devices (the client, a file player) for the capture mix. Called on any thread.
  virtual void PushOuterData(const void* /*data*/, uint32_t /*byte_count*/, uint32_t /*sample_rate_hz*/,
                             uint32_t /*channels*/, int32_t /*reserved*/, bool /*is_float*/) {}

  /// 10 ms of what the system's default render endpoint plays, as 16-bit stereo.
  virtual void Loopback(const int16_t* /*samples*/, uint32_t /*byte_count*/, uint32_t /*sample_rate_hz*/,
                        uint32_t /*channels*/, int32_t /*channel_mask*/, int32_t /*reserved*/) {}

  /// As Loopback, for the endpoint selected for playout when that is not the default one.
  virtual void SelectLoopback(const int16_t* /*samples*/, uint32_t /*byte_count*/, uint32_t /*sample_rate_hz*/,
                              uint32_t /*channels*/, int32_t /*channel_mask*/, int32_t /*reserved*/) {}

  // Places held in the virtual table; nothing calls them.
  virtual int32_t ReservedSlot5(int16_t*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                                uint32_t&) {
    return 0;
  }
  virtual void ReservedSlot6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
  virtual void ReservedSlot7(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
  virtual void ReservedSlot8(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

  virtual ~AudioTransport() = default;
};

}  // namespace vozerididozirar
