/*
 * Runs a comb filter that weakens or strengthens the part of a signal that repeats at a given lag.
 * For each sample it interpolates the past at a fractional lag, damps the result and subtracts it,
 * then feeds the sum of input and output back into the history. Lag and gain glide from one
 * sub-frame to the next in small steps. On request it also yields the output's derivative with
 * respect to each gain, in which case the caller's state stays unchanged.
 */
#include "processing/agc/analysis/pitch_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "processing/agc/analysis/pitch_tables.h"

namespace vozerididozirar {
namespace {

constexpr int kHistory = PitchFilterState::kHistorySamples;
constexpr int kGlideSteps = 5;
// 60 / 5 = 12 samples share one lag, one gain and one set of taps.
constexpr int kStepSamples = kPitchSubFrameSamples / kGlideSteps;

double Damp(PitchFilterState::Damping& state, double newest) {
  std::shift_right(state.begin(), state.end(), 1);
  state[0] = newest;
  return std::inner_product(state.begin(), state.end(), kPitchDampingFilter.begin(), 0.0);
}

/// One block's run of the filter, on a copy of the state.
class CombFilter {
 public:
  CombFilter(const PitchFilterState& state, const double* input, double* output, PitchGainDerivatives* derivatives)
      : input_(input),
        output_(output),
        derivatives_(derivatives),
        damping_(state.damping),
        lag_(state.lag),
        gain_(state.gain) {
    std::ranges::copy(state.history, buffer_.begin());
  }

  /// A glide across a jump would pass through lags that belong to neither pitch.
  void RestartIfLagJumps(double lag, double gain) {
    // From a lag of 50, anything between 33.5 and 75 is reached by a glide, while 80 takes effect
    // at once. The whole gain is then the first sub-frame's, hence its share of 1.
    if (lag <= 1.5 * lag_ && lag >= 0.67 * lag_) return;
    lag_ = lag;
    gain_ = gain;
    gain_shares_[0] = 1;
  }

  void FilterSubFrame(int index, double lag, double gain) {
    constexpr double kStep = 1.0 / kGlideSteps;
    const double lag_step = (lag - lag_) / kGlideSteps;
    const double gain_step = (gain - gain_) / kGlideSteps;
    for (int step = 0; step < kGlideSteps; ++step) {
      lag_ += lag_step;
      gain_ += gain_step;
      // The shares mirror the glide: two steps into the second sub-frame the gain is 0.6 of the
      // first and 0.4 of the second. The limit matters after a restart, when the first share is 1
      // already.
      gain_shares_[index] = std::min(gain_shares_[index] + kStep, 1.0);
      if (index > 0) gain_shares_[index - 1] -= kStep;
      ChooseTaps();
      Filter(kStepSamples);
    }
    // Removes the rounding left by five additions, so that the next glide starts from the exact
    // values.
    lag_ = lag;
    gain_ = gain;
  }

  void Filter(int samples) {
    for (const int end = position_ + samples; position_ < end; ++position_) {
      const double* past = &buffer_[kHistory + position_ - offset_];
      const double periodic = std::inner_product(taps_, taps_ + kLagFilterTaps, past, 0.0);
      if (derivatives_) Differentiate(periodic);
      const double sample = input_[position_];
      output_[position_] = sample - Damp(damping_, gain_ * periodic);
      // Storing input plus output makes the response (1 - g) / (1 + g) for a sound that the taps
      // and the damping pass unchanged: 0.38 for a gain of 0.45.
      buffer_[kHistory + position_] = sample + output_[position_];
    }
  }

  void Store(PitchFilterState& state) const {
    // buffer_ starts with the old history, so the kHistory samples from position_ on are the ones
    // that end with the newest.
    std::copy_n(&buffer_[position_], kHistory, state.history.begin());
    state.damping = damping_;
    state.lag = lag_;
    state.gain = gain_;
  }

 private:
  void ChooseTaps() {
    constexpr double kFilterLead = 1.5;  // What the two filters together fall short of the offset, at the least.
    // Rounding lag + 2 keeps offset_ - lag_ - 1.5 between 0 and 1, and that fraction picks the
    // row. A lag of 50.2 gives an offset of 52 and a fraction of 0.3.
    offset_ = static_cast<int>(std::lrint(lag_ + kFilterLead + 0.5));
    const int row = static_cast<int>(std::lrint(kLagFractions * (offset_ - lag_ - kFilterLead) - 0.5));
    // A lag that ends in exactly one half can round to a row past the last.
    taps_ = kFractionalLagFilters[std::clamp(row, 0, kLagFractions - 1)];
  }

  /// The product rule: a gain acts directly, and through the earlier output that is fed back.
  void Differentiate(double periodic) {
    const int start = position_ - offset_;
    for (int k = 0; k < kPitchSubFrames; ++k) {
      ExtendedSpeechBand& derivative = (*derivatives_)[k];
      double fed_back = 0;
      // Taps that reach back before this block are skipped: that output does not depend on this
      // block's gains, so its derivative is 0.
      for (int tap = std::max(-start, 0); tap < kLagFilterTaps; ++tap) fed_back += taps_[tap] * derivative[start + tap];
      derivative[position_] = -Damp(derivative_damping_[k], gain_shares_[k] * periodic + gain_ * fed_back);
    }
  }

  const double* const input_;
  double* const output_;
  PitchGainDerivatives* const derivatives_;

  std::array<double, kHistory + kSpeechBandSamples + kSpeechLookAhead> buffer_{};
  PitchFilterState::Damping damping_;
  double lag_;
  double gain_;
  int position_ = 0;
  int offset_ = 0;
  const double* taps_ = nullptr;

  PerSubFrame gain_shares_{};  // How much of `gain_` is owed to each sub-frame's gain.
  std::array<PitchFilterState::Damping, kPitchSubFrames> derivative_damping_{};
};

}  // namespace

void SpeechAnalysis_InitPitchFilter(PitchFilterState* state) {
  *state = {};
  // With a lag of 0, any positive first lag would count as a jump.
  state->lag = 50;
}

void SpeechAnalysis_PitchFilterFrame(const double* input, PitchFilterState* state, const PerSubFrame& lags,
                                     PerSubFrame gains, PitchFilterMode mode, double* output,
                                     PitchGainDerivatives* derivatives) {
  constexpr double kPostFilterFactor = -1.3;
  // The negative factor turns the subtraction into an addition, which brings the periodic part
  // back up. The scaled gain is also what the state carries on to the next block.
  if (mode == PitchFilterMode::kPostFilter) {
    for (double& gain : gains) gain *= kPostFilterFactor;
  }
  const bool differentiates = mode == PitchFilterMode::kGainDerivatives;

  CombFilter filter(*state, input, output, differentiates ? derivatives : nullptr);
  filter.RestartIfLagJumps(lags[0], gains[0]);
  for (int k = 0; k < kPitchSubFrames; ++k) filter.FilterSubFrame(k, lags[k], gains[k]);
  // Stored before the look-ahead is filtered, because the next block's input begins with those 24
  // samples again. They reuse the last sub-frame's taps and gain.
  if (!differentiates) filter.Store(*state);
  if (differentiates || mode == PitchFilterMode::kPreFilterLookAhead) filter.Filter(kSpeechLookAhead);
}

}  // namespace vozerididozirar
