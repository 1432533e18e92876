#pragma once

#include <cstdint>

#include "device/wave/wave_stream.h"
#include "device/wave/wave_timing.h"

namespace vozerididozirar {

/// Keeps the card's queue topped up with the engine's playout. Used under the device lock.
class WaveOutput final : public WaveStream {
 public:
  explicit WaveOutput(WaveContext& context);

  bool Open(const WaveSelection& selection);
  /// The audio thread's step, `gap_ms` after the last one that did anything.
  void Pass(uint32_t now_ms, uint32_t gap_ms);

  /// What is still queued at the card; 0 unless playing. Also watches over the card's position counter.
  int32_t EstimateDelayMs();
  /// As of the last estimate.
  uint32_t played_frames() const { return played_frames_; }
  /// False once the position has proved slow, and queued headers are counted instead.
  bool trusts_position() const { return slow_position_count_ == 0; }

  void ConfigureBuffer(PlayoutBufferType type, uint16_t size_ms);
  PlayoutBufferType buffer_type() const { return buffer_type_; }
  uint16_t buffer_size_ms() const;

  // Of the open device, or else of device 0.
  int32_t SetVolume(uint16_t left, uint16_t right) const;
  int32_t GetVolume(uint16_t* left, uint16_t* right) const;

 private:
  static constexpr Texts kTexts = {.name = "playout",
                                   .start_timed_out = "failed to activate playout",
                                   .start_failed = "failed to activate playing",
                                   .closed = "_hWaveOut is now set to NULL"};

  bool Begin(uint32_t now_ms) override;
  void Halt() override;

  int32_t PlayProc();
  void Write(const Block& block);
  int32_t QueuedMsByPosition();
  int32_t QueuedMsByHeaders() const;
  void OnSlowPosition();
  int32_t ChooseEstimate(int32_t position_ms, int32_t header_ms);
  bool SupportsVolume() const;

  PlayoutBufferType buffer_type_ = kAdaptivePlayoutBuffer;
  uint16_t fixed_size_ms_ = 80;
  PlayoutThreshold threshold_{utility_trace_};
  PositionWatch position_watch_;
  uint32_t written_frames_ = 0;  // On the scale of the card's counter.
  uint32_t played_frames_ = 0;
  int32_t slow_position_count_ = 0;
  uint32_t too_low_estimates_ = 0;
  uint32_t too_high_estimates_ = 0;
  uint32_t write_errors_ = 0;
};

}  // namespace vozerididozirar
