/*
 * Fits the fixed-point suppressor into the processing module as a stage with one handle per
 * channel. The private overrides create, initialise, configure and free a handle, with the rate
 * taken from the module and the level from the setting kept here.
 */
#pragma once

#include <atomic>

#include "processing/audio_buffer.h"
#include "processing/noise/fixed_ns.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

/// Runs the fixed-point noise suppressor on every capture channel.
class NoiseSuppressionImpl final : public Stage<NoiseSuppression, FixedNsInstance> {
 public:
  using Stage::Stage;

  ProcessingError set_aggressiveness(NoiseAggressiveness level) override;
  NoiseAggressiveness aggressiveness() const override { return aggressiveness_; }
  float speech_likelihood() const override { return static_cast<float>(kProcUnsupportedOperation); }

  ProcessingError ProcessCapture(AudioBuffer& audio);

 private:
  void* NewHandle() override;
  int SetUpHandle(void* handle) override { return FixedNs_Init(AsCore(handle), module_.processing_rate_hz()); }
  int PushSettings(void* handle) override { return FixedNs_SetPolicy(AsCore(handle), aggressiveness_); }
  void FreeHandle(void* handle) override { FixedNs_Free(AsCore(handle)); }

  // Atomic, so that the getter can read it without a lock.
  std::atomic<NoiseAggressiveness> aggressiveness_ = kNoiseModerate;
};

}  // namespace vozerididozirar
