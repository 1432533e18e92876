#pragma once

#include <cstdint>

#include "device/wave/microphone_level_threads.h"
#include "device/wave/wave_output.h"
#include "device/wave/wave_stream.h"
#include "device/wave/wave_timing.h"

namespace vozerididozirar {

/// Collects the blocks that the card has filled and delivers each with the delays. Used under the device lock.
class WaveInput final : public WaveStream {
 public:
  /// `output` is asked for its delay, and `levels` is told what level the engine wants.
  WaveInput(WaveContext& context, WaveOutput& output, MicrophoneLevelThreads& levels);

  bool Open(const WaveSelection& selection);
  /// The audio thread's step, `gap_ms` after the last one that did anything.
  void Pass(uint32_t now_ms, uint32_t gap_ms);
  /// Playout has started or stopped: its position begins anew, and its last delay is void.
  void OnPlayoutChanged();

  // As they were reported with the last block.
  uint16_t playout_delay_ms() const { return playout_delay_ms_; }
  uint16_t delay_ms() const { return delay_ms_; }
  /// The share of the time that the engine spends in the two deliveries, averaged over a second.
  float cpu_load() const { return cpu_load_; }

 private:
  static constexpr Texts kTexts = {.name = "recording",
                                   .start_timed_out = "failed to activate recording",
                                   .start_failed = "failed to activate recording",
                                   .closed = "_hWaveIn is now set to NULL"};

  bool Begin(uint32_t now_ms) override;
  void Halt() override;

  /// The bytes taken; 0 when no block is ready, or -1.
  int32_t RecProc();
  void ReportCircumstances(AudioDeviceBuffer& buffer);
  bool Deliver(AudioDeviceBuffer& buffer);
  bool PutBack();
  bool QueueHeader(TraceLevel level, size_t index);
  int32_t EstimateDelayMs();
  void CheckRecordedBytes(uint32_t now_ms);

  WaveOutput& output_;
  MicrophoneLevelThreads& levels_;
  int64_t counter_frequency_hz_ = 0;
  bool headers_prepared_ = false;

  // A header goes back to the driver some blocks after it was read, because a driver may not be done with it.
  size_t put_back_delay_ = 0;
  size_t consumed_headers_ = 0;
  int32_t partial_polls_ = 0;

  uint32_t read_frames_ = 0;  // On the scale of the card's counter.
  uint32_t recorded_frames_ = 0;
  int32_t wraps_ = 0;
  ClockDrift drift_;

  uint32_t bytes_since_check_ = 0;
  uint32_t check_time_ms_ = 0;
  uint16_t playout_delay_ms_ = 0;
  uint16_t delay_ms_ = 0;
  float cpu_load_ = 0;
};

}  // namespace vozerididozirar
