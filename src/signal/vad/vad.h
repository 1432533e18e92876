#pragma once

#include <cstdint>

#include "signal/vad/vad_engine.h"

namespace vozerididozirar {

enum VadActivity { kVadError = -1, kVadPassive = 0, kVadActive = 1 };

/// Owns one voice activity detector. For one thread at a time.
class Vad {
 public:
  /// A mode outside 0 to 3 (see VadEngine_SetMode) is a fatal error.
  explicit Vad(int32_t mode);
  virtual ~Vad() = default;

  /// kVadError, with the detector unchanged, for a frame that VadEngine_ValidRateAndLength refuses.
  virtual VadActivity VoiceActivity(const int16_t* audio, uint32_t samples, int32_t sample_rate_hz);

 private:
  ScopedVadEngine engine_;
};

}  // namespace vozerididozirar
