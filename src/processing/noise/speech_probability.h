#pragma once

#include <cstdint>

#include "processing/noise/spectrum.h"
#include "processing/noise/speech_features.h"

namespace vozerididozirar::fixed_ns {

/// The signal-to-noise ratios of one frame, in Q11.
struct Snr {
  PerBin<uint32_t> post;        ///< This frame's magnitude over the noise, at least 1.
  PerBin<uint32_t> previous;    ///< The last frame's filtered magnitude over its noise.
  PerBin<uint32_t> prior_term;  ///< 1 + 2 times the SNR expected from those two.
};

/// Judges how likely each bin is to hold no speech: the features vote on the frame as a whole, and each bin's own
/// likelihood ratio refines that.
class SpeechProbability {
 public:
  explicit SpeechProbability(FrameSizes sizes) : likelihood_(sizes), difference_(sizes) {}

  void Update(const Spectrum& spectrum, const Snr& snr, const PerBin<int32_t>& pause_magnitudes, int frame_index);

  int32_t non_speech_prior_q14() const { return non_speech_prior_q14_; }
  const PerBin<uint16_t>& non_speech_q8() const { return non_speech_q8_; }

 private:
  void CountOrTune();
  void UpdatePrior();

  LikelihoodFeature likelihood_;
  FlatnessFeature flatness_;
  DifferenceFeature difference_;
  bool flatness_votes_ = false;
  bool difference_votes_ = false;
  int frames_since_tuning_ = 0;

  int32_t non_speech_prior_q14_ = kOneQ14 / 2;
  PerBin<uint16_t> non_speech_q8_{};
};

}  // namespace vozerididozirar::fixed_ns
