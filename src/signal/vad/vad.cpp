/*
 * Wraps the detector engine in an object that owns it. Construction creates, initialises and then
 * sets the mode, in that order, because initialising puts the mode back to 0.
 */
#include "signal/vad/vad.h"

#include "system/checks.h"

namespace vozerididozirar {

Vad::Vad(int32_t mode) {
  VadEngineState* engine = nullptr;
  RAVO_CHECK_EQ(VadEngine_Create(&engine), 0);
  engine_.reset(engine);
  RAVO_CHECK_EQ(VadEngine_Init(engine), 0);
  RAVO_CHECK_EQ(VadEngine_SetMode(engine, mode), 0);
}

VadActivity Vad::VoiceActivity(const int16_t* audio, uint32_t samples, int32_t sample_rate_hz) {
  const int result = VadEngine_Process(engine_.get(), sample_rate_hz, audio, static_cast<int>(samples));
  if (result < 0) return kVadError;
  return result == 1 ? kVadActive : kVadPassive;
}

}  // namespace vozerididozirar
