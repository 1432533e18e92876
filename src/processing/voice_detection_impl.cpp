#include "processing/voice_detection_impl.h"

namespace vozerididozirar {

ProcessingError VoiceDetectionImpl::set_capture_has_voice(bool has_voice) {
  has_voice_ = has_voice;
  decided_outside_ = true;
  return kProcOk;
}

ProcessingError VoiceDetectionImpl::set_detection_likelihood(VoiceLikelihood likelihood) {
  if (likelihood < kLikelihoodVeryLow || likelihood > kLikelihoodHigh) return kProcBadParameter;
  return Configure(likelihood_, likelihood);
}

ProcessingError VoiceDetectionImpl::set_frame_ms(int frame_ms) {
  if (frame_ms != kChunkMs) return kProcBadParameter;
  const CriticalSectionGuard guard(lock_);
  return PrepareHandles();
}

ProcessingError VoiceDetectionImpl::PrepareHandles() {
  const ProcessingError error = Stage::PrepareHandles();
  if (error == kProcOk && component_on()) decided_outside_ = false;
  return error;
}

ProcessingError VoiceDetectionImpl::ProcessCapture(AudioBuffer& audio) {
  if (component_on() && decided_outside_.exchange(false)) return kProcOk;
  const VoiceActivityState activity = component_on() ? Detect(audio) : kVoiceActive;
  has_voice_ = activity != kVoicePassive;
  audio.set_voice_activity(activity);
  return kProcOk;
}

VoiceActivityState VoiceDetectionImpl::Detect(AudioBuffer& audio) {
  if (VadEngine_Process(core_at(0), module_.band_rate_hz(), audio.MixedLowBand(), audio.frames_per_band()) == 1) {
    hangover_left_ = kVoiceHangoverFrames;
    return kVoiceActive;
  }
  if (hangover_left_ == 0) return kVoicePassive;
  --hangover_left_;
  return kVoiceHangover;
}

void* VoiceDetectionImpl::NewHandle() {
  VadEngineState* detector = nullptr;
  return VadEngine_Create(&detector) == 0 ? detector : nullptr;
}

int VoiceDetectionImpl::PushSettings(void* handle) {
  // The detector's modes count the other way: a higher one needs more evidence.
  return VadEngine_SetMode(AsCore(handle), kLikelihoodHigh - likelihood_);
}

}  // namespace vozerididozirar
