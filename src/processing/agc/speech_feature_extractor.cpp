/*
 * Gathers high-passed chunks until a block of kFrames is full, then measures each frame's level
 * and, unless the block counts as silent, its pitch and first spectral resonance. Pitch comes from
 * the lower of two split bands, the resonance from a prediction filter fitted to a window of the
 * buffered audio. Chunks must arrive in signal order, since the filter history, the pitch state
 * and the tail of the audio carry over.
 */
#include "processing/agc/speech_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <utility>

#include "signal/flush_to_zero.h"
#include "signal/real_dft.h"

namespace vozerididozirar {
namespace {

// These coefficients sum to 0.000004 and those of the poles to 0.000458, so a constant offset
// settles at about 1% of its size.
constexpr float kHighPassZeros[] = {0.974827f, -1.949650f, 0.974827f};
constexpr float kHighPassPoles[] = {1.0f, -1.971999f, 0.972457f};

/// From four sub-frames of 7.5 ms to three frames of 10 ms. `last` carries the final sub-frame to the next block.
SpeechFeatures::PerFrame ToFrames(const PerSubFrame& values, double& last) {
  const double previous = std::exchange(last, values[3]);
  // The weights interpolate at points 10 ms apart: with 60 carried over, 66, 72, 78 and 84 give
  // 65, 73 and 81.
  return {(5 * values[0] + previous) / 6, (5 * values[1] + values[2]) / 6, (values[3] + values[2]) / 2};
}

}  // namespace

SpeechFeatureExtractor::SpeechFeatureExtractor()
    : high_pass_(RationalFilter::Create(kHighPassZeros, 2, kHighPassPoles, 2)) {
  for (int n = 0; n < kWindowSamples; ++n) window_[n] = std::sin(std::numbers::pi * n / (kWindowSamples - 1));
  for (int lag = 0; lag <= kLpcOrder; ++lag) lag_weights_[lag] = std::round(std::pow(0.985, lag) * 1e6) / 1e6;
  lag_weights_[0] = 1.0001;  // A floor of white noise.
  SpeechAnalysis_InitPitchAnalysis(&pitch_);
  SpeechAnalysis_InitBank(&bank_);
}

int SpeechFeatureExtractor::Extract(const int16_t* chunk, int length, SpeechFeatures* features) {
  const ScopedFlushToZero flush_to_zero;
  *features = {};
  // A refused chunk leaves the buffer and the filter's history as they were.
  if (length != kChunkSamples || high_pass_->Filter(chunk, length, &audio_[buffered_]) != 0) return -1;
  buffered_ += length;
  if (buffered_ < std::ssize(audio_)) return 0;

  features->frame_count = kFrames;
  MeasureLevels(*features);
  if (!features->silence) {
    AnalysePitch(*features);
    for (int frame = 0; frame < kFrames; ++frame) {
      features->spectral_peak_hz[frame] = FirstResonanceHz(FitPredictor(frame));
    }
  }
  std::copy(audio_.end() - kPastSamples, audio_.end(), audio_.begin());
  buffered_ = kPastSamples;
  return 0;
}

void SpeechFeatureExtractor::MeasureLevels(SpeechFeatures& features) const {
  constexpr double kSilenceRms = 5;
  for (int frame = 0; frame < kFrames; ++frame) {
    const float* samples = &audio_[kPastSamples + frame * kChunkSamples];
    features.rms[frame] = std::sqrt(std::inner_product(samples, samples + kChunkSamples, samples, 0.0) / kChunkSamples);
    // One quiet frame marks the whole block silent, and the pitch state and carried-over sub-frame
    // values then stay as the last analysed block left them.
    if (features.rms[frame] < kSilenceRms) features.silence = true;
  }
}

void SpeechFeatureExtractor::AnalysePitch(SpeechFeatures& features) {
  constexpr double kBandRateHz = kRateHz / 2.0;
  constexpr double kGainFloor = 1e-12;
  std::array<float, kSpeechBandSamples> low;
  std::array<float, kSpeechBandSamples> high;
  SpeechBand low_look_ahead;
  SpeechBand high_look_ahead;
  SpeechAnalysis_SplitBands(&audio_[kPastSamples], low.data(), high.data(), low_look_ahead.data(),
                            high_look_ahead.data(), &bank_);
  ExtendedSpeechBand residual;
  PerSubFrame lags;
  PerSubFrame gains;
  SpeechAnalysis_PitchAnalysis(low_look_ahead, &residual, &pitch_, &lags, &gains);

  // Logs are taken before the averaging, so last_log_gain_ holds a log too. The floor turns a gain
  // of 0 into about -27.6.
  for (double& gain : gains) gain = std::log(gain + kGainFloor);
  features.log_pitch_gain = ToFrames(gains, last_log_gain_);
  const SpeechFeatures::PerFrame frame_lags = ToFrames(lags, last_lag_);
  for (int frame = 0; frame < kFrames; ++frame) features.pitch_hz[frame] = kBandRateHz / frame_lags[frame];
}

SpeechFeatureExtractor::Predictor SpeechFeatureExtractor::FitPredictor(int frame) const {
  std::array<double, kWindowSamples> windowed;
  for (int n = 0; n < kWindowSamples; ++n) windowed[n] = audio_[frame * kChunkSamples + n] * window_[n];
  Predictor correlation;
  SpeechAnalysis_AutoCorrelation(correlation.data(), windowed.data(), kWindowSamples, kLpcOrder);
  for (int lag = 0; lag <= kLpcOrder; ++lag) correlation[lag] *= lag_weights_[lag];
  Predictor predictor;
  std::array<double, kLpcOrder> reflections;
  SpeechAnalysis_Levinson(predictor.data(), reflections.data(), correlation.data(), kLpcOrder);
  return predictor;
}

/// A resonance of the signal is a dip in the response of its prediction filter. 0 when there is none.
double SpeechFeatureExtractor::FirstResonanceHz(const Predictor& predictor) {
  constexpr int kNyquistBin = kDftSize / 2;
  constexpr double kBinHz = double{kRateHz} / kDftSize;
  std::array<float, kDftSize + 2> spectrum{};
  std::ranges::transform(predictor, spectrum.begin(), [](double tap) { return static_cast<float>(tap); });
  SplitRadix_RealDft(kDftSize, 1, spectrum.data(), dft_work_area_.data(), dft_tables_.data());
  // The transform packs the real Nyquist value into the slot of bin 0's imaginary part. Moving it
  // to the end gives all bins up to kNyquistBin the layout that `power` reads.
  spectrum[kDftSize] = std::exchange(spectrum[1], 0.0f);

  const auto power = [&spectrum](int bin) -> double {
    return spectrum[2 * bin] * spectrum[2 * bin] + spectrum[2 * bin + 1] * spectrum[2 * bin + 1];
  };
  for (int bin = 1; bin < kNyquistBin; ++bin) {
    const double before = power(bin - 1);
    const double here = power(bin);
    const double after = power(bin + 1);
    if (here >= before || here >= after) continue;
    if (bin == kNyquistBin - 1) return kNyquistBin * kBinHz;
    // The top of a parabola through the inverse powers. Powers of 4, 1 and 2 have inverses 0.25, 1
    // and 0.5, which puts it 0.1 bin above `bin`, towards the deeper neighbour.
    return (bin - 0.5 * (1 / after - 1 / before) / (1 / before + 1 / after - 2 / here)) * kBinHz;
  }
  return 0;
}

}  // namespace vozerididozirar
