/*
 * Checks the speech analysis routines in two ways: by properties that can be worked out by hand,
 * and by plain models of the same steps run beside the real code. A model and its routine get the
 * same blocks in the same order, because both carry history from one block to the next, and a
 * skipped or repeated call on one side makes the later blocks disagree. The pitch analysis model
 * calls the real weighting filter, initial search and comb filter, which have comparisons of their
 * own here. So a failure in one of those is better traced in its own test first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "processing/agc/analysis/envelope.h"
#include "processing/agc/analysis/linear_prediction.h"
#include "processing/agc/analysis/pitch_analysis.h"
#include "processing/agc/analysis/pitch_search.h"
#include "processing/agc/analysis/pitch_tables.h"
#include "support/levinson.h"
#include "support/measures.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

// Samples must have its size in its type, like the band arrays used here: it is
// default-constructed and then filled, so a vector would come back empty. Each call advances the
// shared generator, so adding a draw changes all later inputs of that test.
template <typename Samples>
Samples Gaussian(Random& random) {
  Samples samples;
  for (double& sample : samples) sample = random.Gaussian();
  return samples;
}

TEST(SpeechAnalysis, SplitsBandsAndJoinsThemAgain) {
  for (const double hz : {500, 2500, 5500, 7000}) {
    const Pcm input = Sine(hz, 16000, 0.9);
    AnalysisBankState analysis;
    SynthesisBankState synthesis;
    SpeechAnalysis_InitBank(&analysis);
    SpeechAnalysis_InitJoinState(&synthesis);
    Pcm output;
    std::array<float, kSpeechBandSamples> low;
    std::array<float, kSpeechBandSamples> high;
    SpeechBand low_ahead;
    SpeechBand high_ahead;
    // The loop stops on equality with the end, so the input length must be a whole number of
    // blocks.
    for (auto at = input.begin(); at != input.end(); at += kSpeechBlockSamples) {
      std::vector<float> block(at, at + kSpeechBlockSamples);
      SpeechAnalysis_SplitBands(block.data(), low.data(), high.data(), low_ahead.data(), high_ahead.data(), &analysis);
      SpeechAnalysis_JoinBands(low.data(), high.data(), block.data(), &synthesis);
      std::ranges::transform(block, std::back_inserter(output), ToSample);
    }
    // Splitting and joining delay the signal by twice the look-ahead, so the input is delayed by
    // as much before the two are compared.
    const double snr_db = SnrDb(Between(Delay(input, 2 * kSpeechLookAhead), 16000, 0.4), Between(output, 16000, 0.4));
    EXPECT_GT(snr_db, hz < 1000 ? 15 : 30) << hz;  // What is left is the phase shift of the high-pass.
    const SineFit fit = FitSine(Between(output, 16000, 0.4), hz, 16000);
    EXPECT_NEAR(Db(fit.amplitude / 10000), 0, 0.5) << hz;
    EXPECT_GT(fit.snr_db, 50) << hz;
    // The band arrays are overwritten by each block, so these bounds apply to the last one. A tone
    // below 4000 Hz, the middle of the 0 to 8000 Hz range, should leave the high band nearly
    // empty, and one above it the low band.
    EXPECT_LT(std::ranges::max(hz < 4000 ? high : low), 100) << hz;
    EXPECT_LT(std::ranges::max(hz < 4000 ? high_ahead : low_ahead), 100) << hz;
  }
}

TEST(SpeechAnalysis, LevinsonSolvesTheNormalEquations) {
  Random random;
  std::array<double, 7> r{};
  std::array<double, 7> a;
  std::array<double, 6> k;
  // Silence gives the trivial filter and no reflections, whatever the arrays held before.
  a.fill(0.5);
  k.fill(0.5);
  EXPECT_EQ(SpeechAnalysis_Levinson(a.data(), k.data(), r.data(), 6), 0);
  EXPECT_EQ(a, (std::array<double, 7>{1}));
  EXPECT_EQ(k, (std::array<double, 6>{}));

  // Loud and very quiet, down to a prediction error far below 1.
  for (const double scale : {1.0, 1e-3}) {
    SpeechBand x = Gaussian<SpeechBand>(random);
    // The correlations shrink with the square, by 1e-6, so an absolute threshold inside the
    // recursion would show up here.
    for (double& value : x) value *= scale;
    SpeechAnalysis_AutoCorrelation(r.data(), x.data(), 20, 6);
    const double error = SpeechAnalysis_Levinson(a.data(), k.data(), r.data(), 6);
    EXPECT_GT(error, 0);
    // The first reflection predicts from one lag; the last is the highest order's coefficient.
    EXPECT_NEAR(k[0], -r[1] / r[0], 1e-12) << scale;
    EXPECT_EQ(k[5], a[6]) << scale;
    // Row 0 of the equations gives the prediction error and the others give 0. At order 1 with r =
    // {4, 2}, a = {1, -0.5}: row 0 is 4 - 1 = 3, the error, and row 1 is 2 - 2 = 0. Dividing by
    // r[0] makes the tolerance independent of loudness.
    for (int i = 0; i <= 6; ++i) {
      double sum = 0;
      for (int j = 0; j <= 6; ++j) sum += a[j] * r[std::abs(i - j)];
      EXPECT_NEAR(sum / r[0], i == 0 ? error / r[0] : 0, 1e-9) << scale;
    }
  }
}

// Recomputes the filter every 60 samples from the latest 240. With a the predictor and wide the
// same coefficients scaled by 0.9^i, the whitened signal is the input through wide, and the
// weighted one is the input through a and then through the inverse of wide.
TEST(SpeechAnalysis, WeightingFilterFollowsItsSteps) {
  Pcm input = Concat(Concat(Speech(8000, 1.5), WhiteNoise(8000, 0.5, 300)), Sine(700, 8000, 0.3, 2000));
  input = Concat(Concat(input, Silence(8000, 0.1)), Speech(8000, 1, Talker::kPlayer));
  WeightingFilterState state;
  SpeechAnalysis_InitWeighting(&state);
  std::array<double, 240> history{};
  std::array<double, 6> past_weighted{};  // Newest first.
  for (size_t start = 0; start + 240 <= input.size(); start += 240) {
    SCOPED_TRACE(start / 240);
    SpeechBand band, weighted, whitened;
    std::copy_n(&input[start], 240, band.begin());
    SpeechAnalysis_WeightingFilter(band, weighted.data(), whitened.data(), &state);

    // The previous block followed by the current one, so that both the analysis window and the
    // six-sample filter memory can reach back before the block starts.
    std::array<double, 480> x;
    std::ranges::copy(band, std::ranges::copy(history, x.begin()).out);
    history = band;
    for (int sub = 0; sub < 4; ++sub) {
      // The ends are 300, 360, 420 and 480. The first window therefore covers x[60] to x[299], 180
      // old samples and 60 new ones, and the last covers exactly the current block.
      const int end = 240 + 60 * (sub + 1);
      std::array<double, 7> r{};
      for (int lag = 0; lag <= 6; ++lag) {
        for (int k = lag; k < 240; ++k) {
          // A squared sine with a bent time axis: its argument runs from about 0 to pi but reaches
          // pi/2 near sample 158 of 240, not 120, so the newer samples weigh more.
          const auto window = [](int k) {
            const double t = k + 0.5, root = std::sin(3.14159265 * (0.3 * t / 240 + 0.7 * t * t / 57600));
            return root * root;
          };
          r[lag] += x[end - 240 + k] * window(k) * x[end - 240 + k - lag] * window(k - lag);
        }
      }
      // The added 1 keeps r[0] at 1 in silence, where all lags are 0, so the recursion has
      // something to divide by. The 1 % on top damps sharp resonances of the filter.
      r[0] = 1.01 * r[0] + 1;
      const std::array<double, 7> a = Levinson(r);
      std::array<double, 7> wide = a;
      for (int i = 1; i <= 6; ++i) wide[i] *= std::pow(0.9, i);
      for (int n = 60 * sub; n < 60 * (sub + 1); ++n) {
        double zeros = 0, white = 0;
        for (int k = 0; k <= 6; ++k) zeros += a[k] * x[240 + n - k], white += wide[k] * x[240 + n - k];
        double out = zeros;
        // The recursion runs on past outputs, which carry over between sub-blocks and blocks even
        // though the coefficients change there.
        for (int k = 1; k <= 6; ++k) out -= wide[k] * past_weighted[k - 1];
        std::shift_right(past_weighted.begin(), past_weighted.end(), 1);
        past_weighted[0] = out;
        ASSERT_NEAR(weighted[n], out, 1e-9 * (1 + std::abs(out))) << n;
        ASSERT_NEAR(whitened[n], white, 1e-9 * (1 + std::abs(white))) << n;
      }
    }
  }
}

// Compares each reported derivative with the change of the output when one gain is nudged by 1e-7.
// The samples depend on earlier outputs, so a nudge in one sub-frame also reaches the later ones.
TEST(PitchFilter, DerivativesMatchFiniteDifferences) {
  Random random;
  PitchFilterState state;
  SpeechAnalysis_InitPitchFilter(&state);
  // A glide, a jump, and a lag on the edge between two offsets.
  for (const PerSubFrame& lags : {PerSubFrame{45, 45, 41.3, 41.3}, {130, 130, 140, 140}, {21.5, 21.5, 20, 20}}) {
    const auto input = Gaussian<ExtendedSpeechBand>(random);
    const PerSubFrame gains = {0.1, 0.4, 0.3, 0.2};
    ExtendedSpeechBand output;
    PitchGainDerivatives derivatives;
    SpeechAnalysis_PitchFilterFrame(input.data(), &state, lags, gains, PitchFilterMode::kGainDerivatives, output.data(),
                                    &derivatives);
    for (int k = 0; k < kPitchSubFrames; ++k) {
      PerSubFrame nudged = gains;
      nudged[k] += 1e-7;
      // The derivative mode leaves the state as it was, and each nudged run works on a copy, so
      // all runs start from the same history. The look-ahead mode is used because it also fills
      // the last 24 samples.
      PitchFilterState copy = state;
      ExtendedSpeechBand moved;
      SpeechAnalysis_PitchFilterFrame(input.data(), &copy, lags, nudged, PitchFilterMode::kPreFilterLookAhead,
                                      moved.data());
      for (size_t n = 0; n < moved.size(); ++n) ASSERT_NEAR((moved[n] - output[n]) / 1e-7, derivatives[k][n], 1e-4);
    }
    // This run moves the state on, so the next set of lags starts from the last lag of this one:
    // from 41.3 to 130 is a jump, since 130 exceeds 1.5 * 41.3.
    SpeechAnalysis_PitchFilterFrame(input.data(), &state, lags, gains, PitchFilterMode::kPreFilter, output.data());
  }
}

/// The comb filter as its steps say: 190 past values, a lag and gain that glide in five steps per 60-sample sub-frame,
/// a 9-tap fractional-lag filter and a 5-tap damping filter on the periodic part.
struct PitchFilterModel {
  // Oldest first, and made of input plus output rather than of either alone.
  std::array<double, 190> history{};
  std::array<double, 5> damping{};  // Newest first.
  // The first frame glides from these values. They have to match the real initial state: in the
  // derivative mode neither side changes its state, so the comparison of lag and gain tests the
  // starting values themselves.
  double lag = 50, gain = 0;

  // Input and output must be separate arrays here, because input[n] is read again after output[n]
  // is written.
  void Run(const double* input, PerSubFrame lags, PerSubFrame gains, PitchFilterMode mode, double* output) {
    // Scaling comes before the glide, so the gain kept for the next frame is the scaled one. A
    // gain of 0.3 becomes -0.39, which cancels a pre-filter gain of 0.39.
    if (mode == PitchFilterMode::kPostFilter) {
      for (double& g : gains) g *= -1.3;
    }
    double last_lag = lag, last_gain = gain;
    // After a large change the filter starts at the new lag and gain instead of sweeping through
    // the lags between. From a lag of 50 that means above 75 or below 33.5; exactly 75 still
    // glides.
    if (lags[0] > 1.5 * last_lag || lags[0] < 0.67 * last_lag) last_lag = lags[0], last_gain = gains[0];
    std::array<double, 190 + 240 + 24> buffer{};
    std::ranges::copy(history, buffer.begin());
    std::array<double, 5> damped = damping;
    int offset = 0, row = 0, n = 0;
    const auto filter = [&](int samples, double step_gain) {
      for (int i = 0; i < samples; ++i, ++n) {
        double periodic = 0;
        // A lag of 20 gives an offset of 22, so the taps read 22 to 14 samples back, all already
        // filled in. A lag of 140 reaches back 142, within the 190 kept.
        for (int tap = 0; tap < 9; ++tap) periodic += kFractionalLagFilters[row][tap] * buffer[190 + n - offset + tap];
        std::shift_right(damped.begin(), damped.end(), 1);
        damped[0] = step_gain * periodic;
        double sum = 0;
        for (int tap = 0; tap < 5; ++tap) sum += damped[tap] * kPitchDampingFilter[tap];
        output[n] = input[n] - sum;
        // Storing the sum lets the post-filter undo the pre-filter. If the pre-filter turns x into
        // y, the post-filter turns y back into x, and both store x + y. With equal lags and
        // opposite gains they then subtract opposite corrections.
        buffer[190 + n] = input[n] + output[n];
      }
    };
    for (int k = 0; k < 4; ++k) {
      // Each step moves a fifth of the way.
      const double lag_step = (lags[k] - last_lag) / 5, gain_step = (gains[k] - last_gain) / 5;
      double step_lag = last_lag, step_gain = last_gain;
      for (int step = 1; step <= 5; ++step) {
        step_lag += lag_step;
        step_gain += gain_step;
        // Example: a lag of 41.3 gives offset 43 and row nearbyint(8 * 0.2 - 0.5) = 1. A lag of
        // 21.5 falls on a tie, 23.5, which rounds to the even 24; the row would then be
        // nearbyint(7.5) = 8, and the clamp brings it back to 7.
        offset = static_cast<int>(std::nearbyint(step_lag + 1.5 + 0.5));
        row = std::clamp(static_cast<int>(std::nearbyint(8 * (offset - step_lag - 1.5) - 0.5)), 0, 7);
        filter(12, step_gain);
      }
      // Taken from the targets rather than from the running sums, so that rounding in the five
      // steps does not build up.
      last_lag = lags[k], last_gain = gains[k];
    }
    // The derivative mode keeps the old state, so the same frame can be tried again with other
    // gains. The other modes keep the last 190 of the 190 + 240 entries filled so far.
    if (mode != PitchFilterMode::kGainDerivatives) {
      std::copy_n(&buffer[240], 190, history.begin());
      damping = damped;
      lag = last_lag, gain = last_gain;
    }
    // Runs after the state is saved, with the last lag and gain held. These 24 samples stay out of
    // the history, because the next frame brings them again as its first ones.
    if (mode == PitchFilterMode::kPreFilterLookAhead || mode == PitchFilterMode::kGainDerivatives) {
      filter(24, last_gain);
    }
  }
};

TEST(PitchFilter, FollowsItsStepsInEveryMode) {
  Random random(9);
  for (const PitchFilterMode mode : {PitchFilterMode::kPreFilter, PitchFilterMode::kPostFilter,
                                     PitchFilterMode::kPreFilterLookAhead, PitchFilterMode::kGainDerivatives}) {
    SCOPED_TRACE(static_cast<int>(mode));
    PitchFilterState state;
    SpeechAnalysis_InitPitchFilter(&state);
    PitchFilterModel model;
    // Lags that glide, that jump by more than half or a third, and gains up to the strongest, on noise.
    PerSubFrame lags = {50, 50, 50, 50};
    for (int frame = 0; frame < 60; ++frame) {
      SCOPED_TRACE(frame);
      const auto input = Gaussian<ExtendedSpeechBand>(random);
      // Every fourth frame draws a fresh lag, often a jump; the frames between drift by up to 5 %
      // per sub-frame value.
      if (frame % 4 == 0) lags.fill(20 + 120 * random.Uniform());
      for (double& lag : lags) lag = std::clamp(lag * (0.95 + 0.1 * random.Uniform()), 20.0, 140.0);
      // Half as long again is still a glide, and so is a shortening by a third and a bit less.
      const double factor = std::array{1.5, 0.675, 1.0, 1.0}[frame / 4 % 4];
      // Takes the lag from the state, so the ratio hits the glide limits closely: 1.5 is exactly
      // on the upper one and 0.675 just above the lower 0.67. Skipped where the result would leave
      // 20 to 140.
      if (frame % 4 == 1 && state.lag * factor <= 140 && state.lag * factor >= 20) lags.fill(state.lag * factor);
      PerSubFrame gains;
      for (double& gain : gains) gain = 0.45 * random.Uniform();
      // Both start at zero because the plain pre- and post-filter modes fill 240 samples, while
      // the comparison covers all 264.
      ExtendedSpeechBand output{}, expected{};
      PitchGainDerivatives derivatives;
      SpeechAnalysis_PitchFilterFrame(input.data(), &state, lags, gains, mode, output.data(), &derivatives);
      model.Run(input.data(), lags, gains, mode, expected.data());
      for (size_t n = 0; n < output.size(); ++n) ASSERT_NEAR(output[n], expected[n], 1e-9) << n;
      for (size_t n = 0; n < state.history.size(); ++n) ASSERT_NEAR(state.history[n], model.history[n], 1e-9) << n;
      ASSERT_EQ(state.lag, model.lag);
      ASSERT_EQ(state.gain, model.gain);
    }
  }
}

/// The steps of the pitch analysis around its parts (weighting filter, initial estimate, comb filter), which are held
/// on their own: the high-pass, the carried look-ahead, and two Newton steps on the gains.
struct PitchAnalysisModel {
  // A separate state for the real routines that the model calls. It must not be shared with the
  // state under test, or every frame would be filtered into it twice.
  PitchAnalysisState parts;
  std::array<double, 2> high_pass{};  // s0, s1
  std::array<double, 24> whitened_carry{}, input_carry{};

  PitchAnalysisModel() { SpeechAnalysis_InitPitchAnalysis(&parts); }

  // Puts the last 24 samples of the previous band in front of the new one, so the result starts 24
  // samples late and its final 24 come again at the start of the next. Call it once per frame for
  // each carry, as it replaces the carry.
  static ExtendedSpeechBand Extend(const SpeechBand& band, std::array<double, 24>& carry) {
    ExtendedSpeechBand extended;
    std::ranges::copy(carry, extended.begin());
    std::ranges::copy(band, extended.begin() + 24);
    std::copy(band.end() - 24, band.end(), carry.begin());
    return extended;
  }

  void Analyse(const SpeechBand& input, ExtendedSpeechBand& output, PerSubFrame& lags, PerSubFrame& gains) {
    SpeechBand high_passed, weighted, whitened_part;
    for (int n = 0; n < 240; ++n) {
      const double x = input[n], out = high_passed[n] = x + high_pass[1];
      // The right side is complete before the assignment, so high_pass[0] is still the old value
      // there. The filter passes a constant at about 0.05: (1 - 1.99525 + 0.996) / (1 - 1.86865 +
      // 0.8836).
      high_pass = {0.996004 * x - 0.8836 * out, high_pass[0] - 1.9952459171827 * x + 1.86864659625574 * out};
    }
    SpeechAnalysis_WeightingFilter(high_passed, weighted.data(), whitened_part.data(), &parts.weighting);
    const ExtendedSpeechBand whitened = Extend(whitened_part, whitened_carry);
    PitchFilterState& filter = parts.whitened_filter;
    // Uses the lag and gain of the previous frame. The filter must not advance before this, and it
    // does so only in the pre-filter run after the fit.
    lags = SpeechAnalysis_InitialPitch(weighted, filter.lag, filter.gain, &parts.search);

    // Each frame starts the fit here, not at the previous gains; those enter through filter.gain
    // in the smoothing term.
    gains.fill(0.27);
    const double energy = std::inner_product(whitened.begin(), whitened.end(), whitened.begin(), 0.0);
    // Silence leaves nothing to fit; the plain formula would divide by zero there.
    for (int iteration = 0; energy >= std::numeric_limits<float>::min() && iteration < 2; ++iteration) {
      ExtendedSpeechBand out;
      PitchGainDerivatives d;
      SpeechAnalysis_PitchFilterFrame(whitened.data(), &filter, lags, gains, PitchFilterMode::kGainDerivatives,
                                      out.data(), &d);
      std::array<PerSubFrame, 4> h{};
      PerSubFrame g;
      for (int k = 0; k < 4; ++k) {
        const double* weights = kGainSmoothingWeights[k + 1];
        double smoothing = weights[0] * filter.gain;
        for (int m = 0; m < 4; ++m) smoothing += weights[m + 1] * gains[m];
        // Gradient of the cost: the output energy relative to the input, plus a term that ties
        // neighbouring gains together, plus a penalty that grows towards a gain of 1. Column 0 of
        // the weights belongs to the previous frame's last gain.
        g[k] = std::inner_product(out.begin(), out.end(), d[k].begin(), 0.0) / energy + 3 * smoothing;
        for (int m = 0; m < 4; ++m) {
          // Products of first derivatives stand in for the full second derivative, so no
          // second-order filter run is needed.
          h[k][m] = std::inner_product(d[k].begin(), d[k].end(), d[m].begin(), 0.0) / energy + 3 * weights[m + 1];
        }
        // The penalty's slope is c / (1 - gain)^2, and its derivative, 2 * t times that, goes on
        // the diagonal. At the start gain of 0.27, t is 1.37, the slope is 0.0094 and the diagonal
        // gains 0.0257.
        const double t = 1 / (1 - gains[k]), penalty = (k < 3 ? 1 : 1.33) * 0.005 * t * t;
        g[k] += penalty;
        h[k][k] += 2 * t * penalty;
      }
      // Cholesky: h = l l', then l y = -g and l' step = y.
      std::array<PerSubFrame, 4> l{};
      // Only the lower triangle of h is read, and the square root needs each pivot to stay
      // positive.
      for (int k = 0; k < 4; ++k) {
        for (int m = 0; m <= k; ++m) {
          double sum = h[k][m];
          for (int i = 0; i < m; ++i) sum -= l[k][i] * l[m][i];
          l[k][m] = m == k ? std::sqrt(sum) : sum / l[m][m];
        }
      }
      PerSubFrame step;
      for (int k = 0; k < 4; ++k) {
        step[k] = -g[k];
        for (int m = 0; m < k; ++m) step[k] -= l[k][m] * step[m];
        step[k] /= l[k][k];
      }
      // Solves in place from the last row up: step[m] for m > k is already final when row k uses
      // it.
      for (int k = 3; k >= 0; --k) {
        for (int m = k + 1; m < 4; ++m) step[k] -= l[m][k] * step[m];
        step[k] /= l[k][k];
      }
      // Besides bounding the filter, the upper limit keeps 1 - gain at 0.55 or more, so the
      // penalty of the next iteration cannot divide by zero.
      for (int k = 0; k < 4; ++k) gains[k] = std::clamp(gains[k] + step[k], 0.0, 0.45);
    }
    // This run is for the filter's state; its output is overwritten by the next call. The final
    // output comes from the original input, neither high-passed nor whitened, filtered with the
    // lags and gains fitted to the whitened signal.
    SpeechAnalysis_PitchFilterFrame(whitened.data(), &filter, lags, gains, PitchFilterMode::kPreFilter, output.data());
    SpeechAnalysis_PitchFilterFrame(Extend(input, input_carry).data(), &parts.look_ahead_filter, lags, gains,
                                    PitchFilterMode::kPreFilterLookAhead, output.data());
  }
};

TEST(PitchAnalysis, FitsTheGainsByTwoNewtonStepsAndFiltersTheLookAhead) {
  // Speech, a vowel with a gliding pitch, digital silence and a hiss, in the low band at 8 kHz.
  Pcm input = Concat(Concat(Speech(8000, 2), Silence(8000, 0.3)), WhiteNoise(8000, 0.5, 3));
  for (int n = 0; n < 8000; ++n) {
    // The phase is pitch_hz times time, so the pitch heard rises twice as fast as this value, from
    // 120 to 240 Hz. That is a period of about 67 down to 33 samples.
    const double pitch_hz = 120 + 60.0 * n / 8000;
    input.push_back(ToSample(4000 * std::sin(2 * std::numbers::pi * pitch_hz * n / 8000) +
                             2000 * std::sin(4 * std::numbers::pi * pitch_hz * n / 8000 + 1)));
  }
  PitchAnalysisState state;
  SpeechAnalysis_InitPitchAnalysis(&state);
  PitchAnalysisModel model;
  int voiced = 0;
  for (size_t start = 0; start + 240 <= input.size(); start += 240) {
    SCOPED_TRACE(start / 240);
    SpeechBand band;
    std::copy_n(&input[start], 240, band.begin());
    ExtendedSpeechBand output, expected;
    PerSubFrame lags, gains, expected_lags, expected_gains;
    SpeechAnalysis_PitchAnalysis(band, &output, &state, &lags, &gains);
    model.Analyse(band, expected, expected_lags, expected_gains);
    // These comparisons are exact, so the model has to keep the order of its arithmetic; an
    // algebraically equal rewrite can fail by rounding.
    ASSERT_EQ(lags, expected_lags);
    ASSERT_EQ(gains, expected_gains);
    ASSERT_EQ(output, expected);
    // Frames too quiet to fit keep 0.27 and count as well, but 0.3 s of silence is 10 frames, so
    // the bound of 10 needs voiced frames too.
    voiced += gains[0] > 0.2;
  }
  EXPECT_GT(voiced, 10);
}

TEST(PitchFilter, PostFilterUndoesThePreFilterAtEqualStrength) {
  Random random;
  PitchFilterState pre;
  SpeechAnalysis_InitPitchFilter(&pre);
  PitchFilterState post = pre;
  for (const double lag : {60.3, 70.0, 25.0}) {
    const auto input = Gaussian<SpeechBand>(random);
    const PerSubFrame lags = {lag, lag, lag + 2, lag + 2};
    SpeechBand signal;
    SpeechAnalysis_PitchFilterFrame(input.data(), &pre, lags, {0.39, 0.39, 0.13, 0.26}, PitchFilterMode::kPreFilter,
                                    signal.data());
    SpeechAnalysis_PitchFilterFrame(signal.data(), &post, lags, {0.3, 0.3, 0.1, 0.2}, PitchFilterMode::kPostFilter,
                                    signal.data());
    for (size_t n = 0; n < input.size(); ++n) ASSERT_NEAR(signal[n], input[n], 1e-9);
  }
}

TEST(PitchAnalysis, KeepsTheStartGainsInSilence) {
  PitchAnalysisState state;
  SpeechAnalysis_InitPitchAnalysis(&state);
  ExtendedSpeechBand output;
  PerSubFrame lags;
  PerSubFrame gains;
  SpeechAnalysis_PitchAnalysis({}, &output, &state, &lags, &gains);
  EXPECT_EQ(gains, (PerSubFrame{0.27, 0.27, 0.27, 0.27}));
  EXPECT_EQ(output, ExtendedSpeechBand{});
}

TEST(SpeechAnalysis, MixedRadixFftMatchesTheDirectSum) {
  Random random;
  // The lengths cover the trivial case, a repeated odd factor (49 = 7 * 7), two larger primes (143
  // = 11 * 13) and a mix of small factors (240 = 16 * 3 * 5).
  for (const int length : {1, 2, 49, 143, 240}) {
    std::vector<std::complex<double>> values(length);
    for (auto& value : values) value = {random.Gaussian(), random.Gaussian()};
    const auto expected = Dft(values);
    ASSERT_EQ(SpeechAnalysis_MixedRadixFft(values.data(), length, -1), 0);
    for (int k = 0; k < length; ++k) ASSERT_LT(std::abs(values[k] - expected[k]), 1e-9) << length;
  }
  EXPECT_EQ(SpeechAnalysis_MixedRadixFft(nullptr, 0, 1), -1);
}

TEST(SpeechAnalysis, SpectrumKeepsTwoSignalsApartAndGivesThemBack) {
  Random random;
  CodingState state;
  SpeechAnalysis_InitCodingState(&state);
  SpeechBand tone;
  for (int n = 0; n < 240; ++n) tone[n] = std::cos(2 * std::numbers::pi * 10.5 * (n - 119.5) / 240);
  const auto noise = Gaussian<SpeechBand>(random);
  BlockSpectrum spectrum;
  SpeechAnalysis_TimeToSpectrum(state.tables, tone, noise, &spectrum);
  for (int k = 0; k < 120; ++k) EXPECT_NEAR(spectrum.real_q7[k], k == 10 ? 64 * std::sqrt(240) : 0, 1);

  SpeechBand first;
  SpeechBand second;
  SpeechAnalysis_SpectrumToTime(state.tables, spectrum, &first, &second);
  for (int n = 0; n < 240; ++n) ASSERT_LT(std::hypot(first[n] - tone[n], second[n] - noise[n]), 0.02);
}

TEST(SpeechAnalysis, EnvelopesFollowTheColourAndGainsTheLevel) {
  Random random;
  CodingState state;
  SpeechAnalysis_InitCodingState(&state);
  CodingState top_state = state;
  Envelopes low;
  Envelopes high;
  std::array<Envelope, 12> top;
  for (int block = 0; block < 3; ++block) {
    auto dull = Gaussian<SpeechBand>(random);
    // Runs in place on samples already filtered, so the ideal one-step predictor is -0.8. The low
    // and high filters show it shrunk by 0.9 and 0.8, to -0.72 and -0.64.
    for (size_t n = 1; n < dull.size(); ++n) dull[n] += 0.8 * dull[n - 1];
    SpeechBand louder = dull;
    for (double& sample : louder) sample *= 10;
    SpeechAnalysis_LowBandLpc(dull, louder, 20, {}, &state, &low, &high);
    ASSERT_EQ(SpeechAnalysis_HighBandLpc(dull, 40, &top_state, top), 0);
  }
  EXPECT_NEAR(low.back().filter[1], -0.8 * 0.9, 0.15);
  EXPECT_NEAR(high.back().filter[1], -0.8 * 0.8, 0.15);
  // The gain goes inversely with the level, so the signal ten times louder gets a tenth of it. In
  // the next check the signal is the same and 40 dB instead of 20 makes it ten times larger.
  EXPECT_NEAR(low.back().gain / high.back().gain, 10, 1.5);
  EXPECT_NEAR(top.back().gain / low.back().gain, 10, 1.5);
  EXPECT_EQ(SpeechAnalysis_HighBandLpc({}, 0, &state, std::span(top).first(7)), -1);

  // From a residual of 4 and of 3.75, through a variance scale of a half, at 20 dB.
  std::array<Envelope, 2> plain{};
  plain[0].filter = {1};
  plain[0].correlation = {4};
  plain[1].filter = {1, -0.5};
  plain[1].correlation = {4, 2};
  plain[1].filter.back() = 0.25;
  // The residual is the full quadratic form of filter and correlation: 4 * (1 + 0.25 + 0.0625) =
  // 5.25 on the diagonal, plus 2 * (-0.5 * 2 + 0.25 * 1) = -1.5 off it, which is 3.75.
  plain[1].correlation.back() = 1;
  SpeechAnalysis_LpcGains(20, 0.5, plain);
  EXPECT_NEAR(plain[0].gain, 10 / 3.46 / (2 / 0.5 + std::pow(10, -1.4)), 1e-12);
  EXPECT_NEAR(plain[1].gain, 10 / 3.46 / (std::sqrt(3.75) / 0.5 + std::pow(10, -1.4)), 1e-12);

  SpeechBand steady;
  steady.fill(1);
  double energy = 60;
  EXPECT_NEAR(SpeechAnalysis_HighBandVariance(steady, &energy), std::exp(-1.4), 1e-5);
  // 4096 stands for a gain of 1, so 1800 is 0.44. Then exp(-200 * 0.44^3) is practically 0, and
  // the scale goes to exp(0) = 1.
  EXPECT_NEAR(SpeechAnalysis_LowBandVariance(steady, {1800, 1800, 1800, 1800}, &energy), 1, 1e-5);
  // Weakly voiced: the mean pitch gain softens the scale only in part.
  const double mean_gain = (700 + 900 + 800 + 876) / 4.0 / 4096;
  EXPECT_NEAR(SpeechAnalysis_LowBandVariance(steady, {700, 900, 800, 876}, &energy),
              std::exp(-1.4 * std::exp(-200 * mean_gain * mean_gain * mean_gain)), 1e-5);
}

/// The initial pitch estimate written out plainly, at 4 kHz: candidate k is the lag k + 8. The decimator is held with
/// the pitch analysis. Where its rule leaves the peak fit open, this reads it as one parabola along each lag through
/// half-sample values on either side, with no shift where the values do not bend down and at most half a step.
struct InitialPitchModel {
  std::array<double, 72> history{};
  DecimatorState decimator{};

  using Correlation = std::array<double, 65>;

  // Lag 72 - k lands at index 64 - k, which keeps candidate = lag - 8. The small constant avoids 0
  // / 0 in silence.
  static Correlation Normalised(const double* x) {
    Correlation c;
    for (int k = 0; k <= 64; ++k) {
      double product = 0, energy = 0;
      for (int n = 0; n < 60; ++n) product += x[72 + n] * x[k + n], energy += x[k + n] * x[k + n];
      c[64 - k] = product / std::sqrt(energy + 1e-13);
    }
    return c;
  }

  PerSubFrame Estimate(const SpeechBand& weighted, double previous_lag, double previous_gain) {
    std::array<double, 192> x;
    std::ranges::copy(history, x.begin());
    SpeechAnalysis_Decimate(weighted, &x[72], &decimator);
    // Recursive and in place: the first two steps read filtered samples from the history, so the
    // history must be saved after this loop.
    for (int k = 72; k < 192; ++k) x[k] += 0.75 * x[k - 1] - 0.25 * x[k - 2];
    std::copy(x.end() - 72, x.end(), history.begin());

    std::array<Correlation, 2> c = {Normalised(x.data()), Normalised(&x[60])};
    // Strong voicing pulls harder towards the previous lag: a gain of 0.45 gives 0.81, capped to
    // 0.8, so a candidate at that lag is raised by up to 1.8 times.
    const double g = std::min(0.8, 4 * previous_gain * previous_gain);
    for (Correlation& half : c) {
      for (int k = 0; k <= 64; ++k) {
        const double distance = std::log(k + 8.0) - std::log(previous_lag / 2);
        half[k] *= 1 + g * std::exp(-5 * distance * distance);
      }
      for (const auto& [k, taper] : {std::pair{0, 0.2}, {1, 0.5}, {2, 0.98}}) {
        half[k] *= taper;
        half[64 - k] *= taper;
      }
    }

    // Row 11 + i - j holds the pair of lags i and j; two empty places either side of each row.
    std::array<std::array<double, 69>, 23> surface{};
    double largest = 0;
    int largest_row = 0, largest_column = 0;
    for (int i = 0; i <= 64; ++i) {
      for (int j = std::max(i - 11, 0); j <= std::min(i + 11, 64); ++j) {
        const int d = std::abs(i - j);
        // Favours pairs with similar lags, as r * (2 - r) is 1 when they are equal. For i = 8 and
        // j = 18, r is 20 / 30, the factor 0.889, and with w = 0.9 the weight is 0.8.
        const double r = (std::min(i, j) + 12.0) / (std::min(i, j) + 12 + d);
        const double w = d == 11 ? 0.2 : d == 10 ? 0.9 : 1;
        const double value = surface[11 + i - j][i + 2] = w * r * (2 - r) * (c[0][i] + c[1][j]);
        if (value > largest) largest = value, largest_row = 11 + i - j, largest_column = i + 2;
      }
    }
    const auto at = [&](int row, int column) { return row < 0 || row > 22 ? 0.0 : surface[row][column]; };
    constexpr double kHalfStep[] = {-0.0006755602864, 0.02184247643159,  -0.12203175715679, 0.6008648410116,
                                    0.6008648410116,  -0.12203175715679, 0.02184247643159,  -0.0006755602864};
    // Along i a step moves one place and one row, along j one row back.
    const auto value_at = [&](int i, int j) {
      return i < 0 || i > 64 || j < 0 || j > 64 || std::abs(i - j) > 11 ? 0.0 : surface[11 + i - j][i + 2];
    };
    const auto fit = [&](int i, int j, int di, int dj, double& offset) {
      double before = 0, after = 0;
      for (int t = 0; t < 8; ++t) {
        before += kHalfStep[t] * value_at(i + (t - 4) * di, j + (t - 4) * dj);
        after += kHalfStep[t] * value_at(i + (t - 3) * di, j + (t - 3) * dj);
      }
      // Through (-1/2, before), (0, centre) and (1/2, after).
      const double centre = value_at(i, j), b = after - before, a = 2 * (after + before - 2 * centre);
      offset = a < 0 ? std::clamp(-b / (2 * a), -0.5, 0.5) : 0;
      return a * offset * offset + b * offset;
    };
    int peaks = 0;
    double best = -1, best_i = 0, best_j = 0;
    // Peaks are taken in scan order, row by row, so once ten are found the remaining rows are not
    // looked at.
    for (int row = 0; row <= 22 && peaks < 10; ++row) {
      for (int column = 2; column < 67 && peaks < 10; ++column) {
        const double value = surface[row][column];
        if (value <= 0.6 * largest) continue;
        // The four neighbours are one step in i or one step in j; a step of i changes both row and
        // column. Equal neighbours rule each other out, so a flat top gives no peak.
        if (value <=
            std::max({at(row - 1, column), at(row + 1, column), at(row - 1, column - 1), at(row + 1, column + 1)})) {
          continue;
        }
        ++peaks;
        const int i = column - 2, j = i + 11 - row;
        double offset_i, offset_j;
        const double top = value + fit(i, j, 1, 0, offset_i) + fit(i, j, 0, 1, offset_j);
        // Prefers shorter lags: doubling both multiplies the merit by 0.85^ln 2, about 0.89. This
        // helps the true period win over its multiples, which correlate about as well.
        const double merit = top * std::pow(0.85, std::log(i + offset_i + 8 + j + offset_j + 8));
        if (merit > best) best = merit, best_i = i + offset_i, best_j = j + offset_j;
      }
    }
    // In silence no value exceeds 0, so row and column stay 0; the lags come out as 6 and 17 and
    // are clamped to 20.
    if (peaks == 0) {
      const double first = largest_column + 6, second = first + 11 - largest_row;
      return {std::clamp(first, 20.0, 140.0), std::clamp(first, 20.0, 140.0), std::clamp(second, 20.0, 140.0),
              std::clamp(second, 20.0, 140.0)};
    }
    // Doubled because the search counts samples at 4 kHz and the result is in samples at 8 kHz.
    const double first = std::clamp(2 * (best_i + 8), 20.0, 140.0), second = std::clamp(2 * (best_j + 8), 20.0, 140.0);
    return {first, first, second, second};
  }
};

TEST(PitchSearch, FollowsItsStepsOverSpeechNoiseAndGlides) {
  Random random(3);
  PitchSearchState state{};
  InitialPitchModel model;
  Pcm input = Concat(Concat(Speech(8000, 2), WhiteNoise(8000, 3, 2000)), Speech(8000, 2, Talker::kPlayer));
  for (int n = 0; n < 8000; ++n) {
    const double pitch_hz = 90 + 200.0 * n / 8000;
    input.push_back(ToSample(5000 * std::sin(2 * std::numbers::pi * pitch_hz * n / 8000)));
  }
  for (size_t start = 0; start + 240 <= input.size(); start += 240) {
    SCOPED_TRACE(start / 240);
    SpeechBand band;
    std::copy_n(&input[start], 240, band.begin());
    // Drawn anew for each block instead of carried over, so the pull towards the previous lag is
    // tried across its range, not just near the true pitch.
    const double previous_lag = 20 + 120 * random.Uniform(), previous_gain = 0.5 * random.Uniform();
    const PerSubFrame lags = SpeechAnalysis_InitialPitch(band, previous_lag, previous_gain, &state);
    const PerSubFrame expected = model.Estimate(band, previous_lag, previous_gain);
    for (int k = 0; k < 4; ++k) ASSERT_NEAR(lags[k], expected[k], 1e-9) << k;
  }
}

TEST(PitchSearch, FindsTheLagOfAPeriodicSoundAndNotItsMultiples) {
  // Harmonics below 1.8 kHz with scattered phases; the search runs at a quarter of the rate, so odd periods and
  // periods that are not a multiple of four samples are found between its candidates.
  for (const double period : {21.0, 23.0, 27.0, 33.0, 40.0, 45.0, 62.0, 90.0, 117.0, 136.0}) {
    SCOPED_TRACE(period);
    PitchSearchState state{};
    PerSubFrame lags{};
    // Six blocks let the history and the decimator settle; the lags of the last one are checked.
    // The time runs on across blocks, so the sound has no break at their borders.
    for (int block = 0; block < 6; ++block) {
      SpeechBand band{};
      for (int k = 0; k < kSpeechBandSamples; ++k) {
        const double t = block * kSpeechBandSamples + k;
        for (int h = 1; h * 8000 / period < 1800; ++h)
          band[k] += 1000 * std::cos(2 * std::numbers::pi * h * t / period + h * h);
      }
      // A previous lag far from the truth, held weakly.
      lags = SpeechAnalysis_InitialPitch(band, 100, 0.1, &state);
    }
    // The refinement fits parabolas through half-sample interpolated points: it lands within a few hundredths.
    for (const double lag : lags) EXPECT_NEAR(lag, period, 0.03);
  }
}

}  // namespace
}  // namespace vozerididozirar
