#pragma once

#include <atomic>

#include "processing/audio_buffer.h"
#include "processing/processing_component.h"
#include "signal/vad/vad_engine.h"

namespace vozerididozirar {

/// Runs one detector on the channels' mixed low band, and bridges short pauses with a hangover.
class VoiceDetectionImpl final : public Stage<VoiceDetection, VadEngineState> {
 public:
  /// The unvoiced chunks that still count as voice after a voiced one.
  static constexpr int kVoiceHangoverFrames = 51;

  using Stage::Stage;

  bool capture_has_voice() const override { return has_voice_; }
  ProcessingError set_capture_has_voice(bool has_voice) override;
  ProcessingError set_detection_likelihood(VoiceLikelihood likelihood) override;
  VoiceLikelihood detection_likelihood() const override { return likelihood_; }
  ProcessingError set_frame_ms(int frame_ms) override;
  int frame_ms() const override { return kChunkMs; }

  ProcessingError PrepareHandles() override;
  ProcessingError ProcessCapture(AudioBuffer& audio);

 private:
  VoiceActivityState Detect(AudioBuffer& audio);

  void* NewHandle() override;
  int SetUpHandle(void* handle) override { return VadEngine_Init(AsCore(handle)); }
  int PushSettings(void* handle) override;
  void FreeHandle(void* handle) override { VadEngineDeleter()(AsCore(handle)); }
  int RequiredHandleCount() const override { return 1; }

  std::atomic<bool> has_voice_ = false;
  std::atomic<bool> decided_outside_ = false;
  std::atomic<VoiceLikelihood> likelihood_ = kLikelihoodLow;
  int hangover_left_ = 0;  // Survives format changes.
};

}  // namespace vozerididozirar
