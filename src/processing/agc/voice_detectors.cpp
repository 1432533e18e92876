#include "processing/agc/voice_detectors.h"

#include <algorithm>

#include "processing/agc/gaussian_mixture.h"

namespace vozerididozirar {
namespace {

constexpr int kChunkSamples = SpeechFeatureExtractor::kChunkSamples;

/// Certainty could never be overturned.
double KeepDoubt(double probability) { return std::clamp(probability, 0.01, 0.99); }

/// Bayes' rule.
double Posterior(double prior, double if_voice, double if_noise) {
  return prior * if_voice / (prior * if_voice + (1 - prior) * if_noise);
}

}  // namespace

PitchVoiceDetector::Verdict PitchVoiceDetector::Prejudge(double log_pitch_gain, double spectral_peak_hz) {
  if (spectral_peak_hz < 200 || spectral_peak_hz > 2000 || log_pitch_gain < -2) return Verdict::kNoise;
  return log_pitch_gain > -0.9 ? Verdict::kVoice : Verdict::kOpen;
}

int PitchVoiceDetector::Refine(const SpeechFeatures& features, double* probabilities) {
  constexpr int kTransientFrames = 7;
  constexpr double kLowProbability = 0.2;
  if (!probabilities || features.frame_count > SpeechFeatures::kMaxFrames) return -1;
  for (int frame = 0; frame < features.frame_count; ++frame) {
    const double own = KeepDoubt(VoiceProbability(features, frame));
    probabilities[frame] = Posterior(probabilities[frame], own, 1 - own);
    recent_.Insert(probabilities[frame]);
    recent_.RemoveTransient(kTransientFrames, kLowProbability);
    prior_ = KeepDoubt(recent_.Mean());
  }
  return 0;
}

double PitchVoiceDetector::VoiceProbability(const SpeechFeatures& features, int frame) const {
  constexpr double kUnlikely = 1e-12;
  constexpr double kLikelihoodFloor = 1e-300;  // Far from both models, the prior stands.
  const double x[] = {features.log_pitch_gain[frame], features.spectral_peak_hz[frame], features.pitch_hz[frame]};
  const Verdict verdict = Prejudge(x[0], x[1]);
  if (verdict == Verdict::kNoise) return Posterior(prior_, kUnlikely, 1);
  if (verdict == Verdict::kVoice) return Posterior(prior_, 1, kUnlikely);
  return Posterior(prior_, kVoiceMixture.Likelihood(x) + kLikelihoodFloor,
                   kNoiseMixture.Likelihood(x) + kLikelihoodFloor);
}

std::unique_ptr<ExtraVoiceDetector> ExtraVoiceDetector::Create() {
  constexpr int kStrictestMode = 3;
  VadEngineState* engine = nullptr;
  if (VadEngine_Create(&engine) != 0) return nullptr;
  std::unique_ptr<ExtraVoiceDetector> detector(new ExtraVoiceDetector(ScopedVadEngine(engine)));
  if (VadEngine_Init(engine) != 0 || detector->set_mode(kStrictestMode) != 0) return nullptr;
  return detector;
}

int ExtraVoiceDetector::AddChunk(const int16_t* chunk, int length) {
  if (!chunk || length != kChunkSamples) return -1;
  if (buffered_ + length > std::ssize(buffer_)) buffered_ = 0;
  std::copy_n(chunk, length, &buffer_[buffered_]);
  buffered_ += length;
  return 0;
}

int ExtraVoiceDetector::TakeActivity(double* probabilities, int capacity) {
  const int chunks = buffered_ / kChunkSamples;
  if (chunks == 0 || capacity < chunks) return -1;
  const int decision = VadEngine_Process(engine_.get(), SpeechFeatureExtractor::kRateHz, buffer_.data(), buffered_);
  if (decision < 0) return -1;
  std::fill_n(probabilities, chunks, decision > 0 ? 0.5 : 0.01);
  buffered_ = 0;
  return decision;
}

int ExtraVoiceDetector::set_mode(int mode) {
  if (VadEngine_SetMode(engine_.get(), mode) != 0) return -1;
  mode_ = mode;
  return 0;
}

}  // namespace vozerididozirar
