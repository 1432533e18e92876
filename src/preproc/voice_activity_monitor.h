#pragma once

#include <ravoaudio/audio_types.h>

#include <cstdint>
#include <memory>

#include "mixing/audio_convert.h"
#include "signal/vad/vad_engine.h"

namespace varadid {

/// Tells for each 10 ms block of one stream whether it holds voice. For one thread at a time.
class VoiceActivityMonitor {
 public:
  static constexpr int kDefaultMode = 2;

  VoiceActivityMonitor(int sample_rate_hz, int channels);

  /// Takes one interleaved block in the format given at construction, whatever `samples_per_channel` says. After voice,
  /// 51 blocks are kVoiceHangover before they turn kVoicePassive; kVoiceUnknown is never given.
  vozerididozirar::VoiceActivityState Process(const int16_t* block, int samples_per_channel);

  /// From 0 to 3; a higher mode needs more evidence for voice. Returns 0, or -1 for another mode.
  int SetMode(int mode);

  bool FormatDiffers(int sample_rate_hz, int channels) const;

 private:
  const int sample_rate_hz_;
  const int channels_;
  vozerididozirar::ScopedVadEngine detector_;
  CAudioConvert converter_;
  int hangover_blocks_left_ = 0;
};

/// A monitor for a stream whose format may change from one block to the next: it is made on first use, made anew for
/// every other format, and keeps its mode throughout. For one thread at a time.
class VoiceActivityMonitorHolder {
 public:
  vozerididozirar::VoiceActivityState Process(const int16_t* block, int sample_rate_hz, int channels);

  /// As VoiceActivityMonitor::SetMode; a refused mode leaves the old one in force.
  int SetMode(int mode);

 private:
  std::unique_ptr<VoiceActivityMonitor> monitor_;
  int mode_ = VoiceActivityMonitor::kDefaultMode;
};

}  // namespace varadid
