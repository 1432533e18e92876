#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "processing/agc/probability_ring.h"
#include "processing/agc/speech_feature_extractor.h"
#include "signal/vad/vad_engine.h"

namespace vozerididozirar {

/// Tells voiced speech from noise by its pitch and its first resonance. The prior follows the last five seconds.
class PitchVoiceDetector {
 public:
  enum class Verdict { kNoise, kVoice, kOpen };

  /// The cases that are too clear to ask the mixture models, which are fitted to the open ones.
  static Verdict Prejudge(double log_pitch_gain, double spectral_peak_hz);

  /// Combines each frame's probability, which comes from another detector or is 0.5, with its own. 0, or -1 for null
  /// probabilities or more frames than the features can hold.
  int Refine(const SpeechFeatures& features, double* probabilities);

 private:
  double VoiceProbability(const SpeechFeatures& features, int frame) const;

  double prior_ = 0.3;
  ProbabilityRing recent_{500};
};

/// A second opinion from the band-energy detector, on up to three 10 ms chunks at 16 kHz. It can only speak against
/// voice: what it takes for voice gets the neutral probability.
class ExtraVoiceDetector {
 public:
  /// In the strictest mode. Null when the detector cannot be made.
  static std::unique_ptr<ExtraVoiceDetector> Create();

  /// A fourth chunk drops the three before it. 0, or -1 for anything but 10 ms.
  int AddChunk(const int16_t* chunk, int length);

  /// Uses up the chunks and gives a probability for each. 1 for voice, 0 for none; -1 without chunks or room for them.
  int TakeActivity(double* probabilities, int capacity);

  /// 0 to 3, else -1.
  int set_mode(int mode);
  int mode() const { return mode_; }

 private:
  explicit ExtraVoiceDetector(ScopedVadEngine engine) : engine_(std::move(engine)) {}

  ScopedVadEngine engine_;
  std::array<int16_t, kSpeechBlockSamples> buffer_{};
  int buffered_ = 0;
  int mode_ = 0;
};

}  // namespace vozerididozirar
