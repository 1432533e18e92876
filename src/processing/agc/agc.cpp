/*
 * Collects frame levels with their probability of voice in a histogram and reads from it how far
 * the speech is from the target. Process brings a chunk to the extractor's rate, Analyse cuts it
 * into frames and lets the detectors judge them, and TakeLevelErrorDb answers once the histogram
 * holds enough, then empties it. Levels are compared on the loudness scale, where 1 dB is 0.67
 * steps.
 */
#include "processing/agc/agc.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vozerididozirar {
namespace {

constexpr double kLoudnessPerNeper = 5.8195460575138;
constexpr double kDbPerNeper = 8.685889638080299;
constexpr double kFullScaleDb = 90;

}  // namespace

double DbToLoudness(double db) { return db * kLoudnessPerNeper / kDbPerNeper; }
double DbfsToLoudness(double dbfs) { return DbToLoudness(dbfs + kFullScaleDb); }
// The logarithm of 0 is minus infinity, so digital silence gets a fixed low value instead. The rms
// is in sample units: 1000 is 60 dB, or about 40.2 steps.
double RmsToLoudness(double rms) { return rms == 0 ? -15 : std::log(rms) * kLoudnessPerNeper; }
double LoudnessToDb(double loudness) { return loudness * kDbPerNeper / kLoudnessPerNeper; }

float Agc::MeasureClipping(const int16_t* samples, int length) {
  if (length <= 0) return 0;
  const auto clipped = std::count_if(samples, samples + length,
                                     [](int16_t sample) { return sample == INT16_MAX || sample == INT16_MIN; });
  return static_cast<float>(clipped) / static_cast<float>(length);
}

int Agc::Process(const int16_t* samples, int length, int rate_hz) {
  constexpr int kMaxRateHz = 32000;
  constexpr int kRateHz = SpeechFeatureExtractor::kRateHz;
  if (!samples || rate_hz > kMaxRateHz) return -1;
  if (rate_hz == kRateHz) return Analyse(samples, length);

  std::array<int16_t, SpeechFeatureExtractor::kChunkSamples> resampled;
  int count = 0;
  // The reset comes before the push because the rate may differ from the last call's.
  if (resampler_.ResetIfNeeded(rate_hz, kRateHz, kRatioSync) != 0 ||
      resampler_.Push(samples, length, resampled.data(), SpeechFeatureExtractor::kChunkSamples, count) != 0) {
    return -1;
  }
  return Analyse(resampled.data(), count);
}

int Agc::Analyse(const int16_t* samples, int length) {
  constexpr double kSilenceProbability = 0.01;
  constexpr double kNeutralProbability = 0.5;
  // The extra detector gets silent chunks too, since silence is only known after the extraction.
  // Switched on but missing, it makes every chunk fail.
  if (extra_vad_on_ && (!extra_detector_ || extra_detector_->AddChunk(samples, length) != 0)) return -1;
  SpeechFeatures features;
  if (extractor_.Extract(samples, length, &features) != 0) return -1;
  if (features.frame_count == 0) return 0;

  SpeechFeatures::PerFrame probabilities;
  probabilities.fill(features.silence ? kSilenceProbability : kNeutralProbability);
  // Silence skips the detectors and leaves voice_probability_ as it was, but its frames still
  // enter the histogram, at 0.01.
  if (!features.silence) {
    // Both detectors work on the same array, so the pitch detector is handed what the extra one
    // has written, or 0.5 throughout when that is off.
    if (extra_vad_on_ && extra_detector_->TakeActivity(probabilities.data(), SpeechFeatures::kMaxFrames) < 0) return -1;
    if (pitch_detector_.Refine(features, probabilities.data()) != 0) return -1;
    voice_probability_ = probabilities[features.frame_count - 1];
  }
  for (int frame = 0; frame < features.frame_count; ++frame)
    histogram_.Update(features.rms[frame], probabilities[frame]);
  return 0;
}

bool Agc::TakeLevelErrorDb(int* error_db) {
  constexpr double kLeastSpeechFrames = 30;
  if (!error_db || histogram_.update_count() < kWindowFrames || histogram_.AudioContent() < kLeastSpeechFrames) {
    return false;
  }
  // With a target of -18 dBFS and an rms of 1000 this is 48.24 - 40.2 = 8.04 steps, which is 12
  // dB.
  const double error = DbfsToLoudness(target_dbfs_) - RmsToLoudness(histogram_.CurrentRms());
  *error_db = static_cast<int>(std::floor(LoudnessToDb(error) + 0.5));
  histogram_.Clear();
  return true;
}

int Agc::set_target_dbfs(int level) {
  if (level < -99 || level > -1) return -1;
  target_dbfs_ = level;
  return 0;
}

}  // namespace vozerididozirar
