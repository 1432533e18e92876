#pragma once

#include <ravoaudio/audio_level.h>

#include <cstdint>

#include "signal/rms_meter.h"

namespace varadid {

/// The peak meter.
class AudioLevel final : public IAudioLevel {
 public:
  void Reset() override;
  bool Process(const int16_t* samples, uint32_t bytes, uint8_t bytes_per_frame) override;
  int GetLevel() override;

 private:
  int16_t peak_ = 0;
  int blocks_ = 0;  // Since the last reading.
  int step_ = 0;    // 0 to 10.
};

/// The loudness meter.
class AudioVolume final : public IAudioLevel {
 public:
  void Reset() override;
  bool Process(const int16_t* samples, uint32_t bytes, uint8_t bytes_per_frame) override;
  int GetLevel() override;

 private:
  vozerididozirar::RmsMeter rms_;
  int level_ = 0;
};

}  // namespace varadid
