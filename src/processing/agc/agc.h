#pragma once

#include <cstdint>
#include <memory>

#include "processing/agc/level_histogram.h"
#include "processing/agc/speech_feature_extractor.h"
#include "processing/agc/voice_detectors.h"
#include "signal/resampler/ratio_resampler.h"

namespace vozerididozirar {

/// Loudness is a logarithmic level, in steps of the histogram's bins.
double DbToLoudness(double db);
double DbfsToLoudness(double dbfs);
double RmsToLoudness(double rms);
double LoudnessToDb(double loudness);

/// Measures how far the speech in a signal is from a target level. For one thread at a time.
class Agc {
 public:
  virtual ~Agc() = default;

  /// The share of the samples that are at full scale.
  virtual float MeasureClipping(const int16_t* samples, int length);

  /// Takes 10 ms of mono audio at up to 32000 Hz. 0 or -1.
  virtual int Process(const int16_t* samples, int length, int rate_hz);

  /// The gain that would bring the speech to the target. False until a second has passed and enough of the last one
  /// was speech; after true the measurement starts over.
  virtual bool TakeLevelErrorDb(int* error_db);
  virtual void ClearLoudness() { histogram_.Clear(); }

  /// -99 to -1, else -1.
  virtual int set_target_dbfs(int level);
  virtual int target_dbfs() const { return target_dbfs_; }

  /// Whether the band-energy detector has a say.
  virtual void set_extra_vad(bool enabled) { extra_vad_on_ = enabled; }
  virtual bool extra_vad() const { return extra_vad_on_; }

  /// Of the last frame that was not silent.
  virtual double voice_likelihood() const { return voice_probability_; }

 private:
  static constexpr int kWindowFrames = 100;

  int Analyse(const int16_t* samples, int length);

  int target_dbfs_ = -18;
  double voice_probability_ = 1;
  bool extra_vad_on_ = true;
  LevelHistogram histogram_{kWindowFrames};
  SpeechFeatureExtractor extractor_;
  PitchVoiceDetector pitch_detector_;
  const std::unique_ptr<ExtraVoiceDetector> extra_detector_ = ExtraVoiceDetector::Create();
  RatioResampler resampler_{32000, SpeechFeatureExtractor::kRateHz, kRatioSync};
};

}  // namespace vozerididozirar
