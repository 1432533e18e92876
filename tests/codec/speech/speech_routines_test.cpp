/*
 * Checks the signal-processing steps of the speech codec one at a time, by two kinds of
 * comparison. Steps that approximate mathematics are held against floating-point results or
 * against the known make-up of a synthetic signal, within a tolerance. Steps that must agree to
 * the bit are run beside a model in wider integers, which comes from the reference headers or is
 * written out in the test. Where a step keeps state, codec and model go through the same frames in
 * the same order, and the state is compared too or shows in later results.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "codec/speech/common/lpc.h"
#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/resampler.h"
#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/autocorrelation.h"
#include "codec/speech/encoder/burg.h"
#include "codec/speech/encoder/control.h"
#include "codec/speech/encoder/input_filters.h"
#include "codec/speech/encoder/linear_algebra.h"
#include "codec/speech/encoder/lpc_to_nlsf.h"
#include "codec/speech/encoder/ltp_analysis.h"
#include "codec/speech/encoder/ltp_quantizer.h"
#include "codec/speech/encoder/nlsf_quantizer.h"
#include "codec/speech/encoder/voice_activity.h"
#include "codec/speech/tables/codebooks.h"
#include "reference/input_filters.h"
#include "reference/notation.h"
#include "reference/voice_activity.h"
#include "support/measures.h"
#include "support/speech.h"
#include "support/speech_reference.h"

namespace varadid::speech {
namespace {

using namespace test;

TEST(SpeechArithmetic, ApproximatesTheExactFunctions) {
  Random random;
  for (int trial = 0; trial < 20000; ++trial) {
    // The shift spreads x over magnitudes from 2^14 to the top of 32 bits, and y below over 2^18
    // and up, with its sign alternating.
    const int32_t x = random.Between(1 << 30, kInt32Max) >> random.Between(0, 16);
    const int32_t y = (random.Between(1 << 30, kInt32Max) >> random.Between(0, 12)) * (trial % 2 == 0 ? 1 : -1);
    // The logarithm counts 128 steps to an octave, so the tolerance of 4 is a thirty-second of an
    // octave.
    ASSERT_NEAR(SpeechCodec_Lin2Log(x), 128 * std::log2(x), 4);
    ASSERT_NEAR(SpeechCodec_Log2Lin(SpeechCodec_Lin2Log(x)), x, 0.03 * x);
    ASSERT_NEAR(SpeechEnc_SqrtApprox(x), std::sqrt(x), 0.035 * std::sqrt(x));
    // Quotients from below one, which are 0, up to beyond the range, which saturate to within a shift of its end.
    const int q = random.Between(0, 31);
    const double quotient = std::ldexp(x, q) / y;
    if (std::abs(quotient) < 0x1p31) {
      // The fixed 2 covers the rounding of small quotients and the relative part the limited
      // precision of large ones: close to 2^31 it allows about 215 more.
      ASSERT_NEAR(SpeechEnc_DivideVarQ(x, y, q), quotient, 2 + 1e-7 * std::abs(quotient))
          << x << " / " << y << ", " << q;
    } else {
      // The limit takes the sign of the quotient, so a result saturated at the wrong end gives a
      // negative ratio and fails.
      ASSERT_GT(SpeechEnc_DivideVarQ(x, y, q) / std::copysign(0x1p31, quotient), 0.99) << x << " / " << y << ", " << q;
    }
    // With y at least 2^18 in magnitude, 2^46 / y stays within 2^28, so the reciprocal never has
    // to saturate.
    ASSERT_NEAR(SpeechEnc_InverseVarQ(y, 46), 0x1p46 / y, 2 + 1e-7 * std::abs(0x1p46 / y));
  }
  // In Q5 this runs from -6.25 to 6.25, far into both flat ends of the curve. The tolerance of 400
  // is about 1.2 % of full scale.
  for (int x_q5 = -200; x_q5 <= 200; ++x_q5)
    EXPECT_NEAR(SpeechCodec_SigmoidQ15(x_q5), 32768 / (1 + std::exp(-x_q5 / 32.0)), 400);
  EXPECT_GT(SpeechEnc_DivideVarQ(kInt32Max, 1, 16), 1 << 30);
}

// Odd lengths end on a lone sample; loud blocks shift while they are summed; a sample beyond the end must not count.
TEST(SpeechArithmetic, SumsSquaresWithTheirShiftToTheBit) {
  Random random(7);
  for (const int n : {1, 2, 3, 8, 9, 161, 480, 481}) {
    for (const int peak : {3, 300, 9000, 32767, -32768}) {
      std::vector<int16_t> x(static_cast<size_t>(n) + 1);
      // A negative peak stands for a constant block. Each square is then 2^30, the largest there
      // is, and two of them already exceed a signed 32-bit sum.
      for (int16_t& sample : x) sample = static_cast<int16_t>(peak < 0 ? peak : random.Between(-peak, peak));
      x.back() = 32767;
      const Energy energy = SpeechCodec_SumSqrShift(x.data(), n);
      const reference::speech::SumOfSquares expected =
          reference::speech::SumSqrShift(std::span(x).first(static_cast<size_t>(n)));
      EXPECT_EQ(energy.value, expected.energy) << n << " samples up to " << peak;
      EXPECT_EQ(energy.shift, expected.shift) << n << " samples up to " << peak;
    }
  }
}

/// White noise through a filter with one resonance: x[n] = 1.2 x[n - 1] - 0.8 x[n - 2] + noise.
Pcm Resonance(size_t samples, double rms) {
  // The impulse response, from its own recursion: 1, 1.2, 0.64, -0.192 and so on. The poles have a
  // radius of sqrt(0.8), about 0.894, so after 100 terms what is cut off is around 1e-5 of the
  // start.
  std::vector<double> response = {1, 1.2};
  while (response.size() < 100) response.push_back(1.2 * response.back() - 0.8 * response[response.size() - 2]);
  const Pcm noise = Convolve(WhiteNoise(16000, 0.1, rms), response);
  // Taken from the end, where the filter has long been filled with noise.
  return {noise.end() - static_cast<ptrdiff_t>(samples), noise.end()};
}

TEST(SpeechLpc, EveryMethodFindsAResonanceAtEveryLevel) {
  constexpr int kLength = 480;
  for (const double rms : {8, 100, 1500}) {
    SCOPED_TRACE(rms);
    const Pcm x = Resonance(kLength, rms);
    Pcm windowed(kLength);
    // The autocorrelation methods treat everything outside the block as zero and need its edges
    // faded. Burg's method predicts only from samples inside the block and takes the signal as it
    // is.
    ApplyFlatTopWindow(windowed.data(), x.data(), kLength, 48);
    const Autocorrelation plain = SpeechEnc_Autocorrelation(windowed.data(), kLength, 10);
    // With a warping of 0 this measures the same lags as the plain method, so one expectation
    // serves for both.
    const Autocorrelation unwarped = SpeechEnc_WarpedAutocorrelation(windowed.data(), 0, kLength, 10);
    const LpcFit burg = SpeechEnc_BurgAnalysis(x.data(), kLength / 4, 4, 107374, 10);
    // The second member is the value that stands for 1.0. Both conversions from reflection
    // coefficients deliver Q24, including the one whose name ends in Q16; Burg's result is Q16.
    for (const auto& [lpc, one] : {std::pair{burg.lpc_q16, 0x1p16},
                                   {SpeechEnc_ReflectionToLpc(SpeechEnc_ReflectionQ15(plain, 10), 10), 0x1p24},
                                   {SpeechEnc_ReflectionToLpcQ16(SpeechEnc_ReflectionQ16(unwarped, 10), 10), 0x1p24}}) {
      for (int k = 0; k < 10; ++k) EXPECT_NEAR(lpc[k] / one, k == 0 ? 1.2 : k == 1 ? -0.8 : 0, 0.17) << k;
    }
    // An ideal predictor leaves just the noise that drove the filter, so the residual's level has
    // to be the rms asked for. Each of the four subframes gives up its first 10 samples as
    // history, which leaves 480 - 40 = 440 in the sum.
    EXPECT_NEAR(std::sqrt(std::ldexp(burg.residual_energy, -burg.residual_q) / (kLength - 40)), rms, 0.1 * rms);
  }
}

TEST(SpeechLpc, NlsfsSurviveTheWayToAFilterAndBack) {
  Random random;
  for (int trial = 0; trial < 500; ++trial) {
    const int order = trial % 2 == 0 ? 10 : 16;
    Nlsfs nlsf_q15{};
    // Each value lies within 0.4 of a slot around its even position, so neighbours stay at least
    // 0.2 of a slot apart: about 595 for order 10, where a slot is 32768 / 11, and 385 for order
    // 16. Closer pairs would make the roots hard to tell apart on the way back.
    for (int i = 0; i < order; ++i)
      nlsf_q15[i] = static_cast<int>((i + 0.6 + 0.8 * random.Uniform()) * 32768 / (order + 1));
    const LpcQ12 lpc_q12 = SpeechCodec_Nlsf2AStable(nlsf_q15, order);
    WideLpc lpc_q16;
    // From Q12 to Q16. The rounding to Q12 is already in the filter, which is one reason why the
    // values found may differ from those put in.
    std::ranges::transform(lpc_q12, lpc_q16.begin(), [](int16_t a) { return a * 16; });
    const Nlsfs found_q15 = SpeechEnc_LpcToNlsf(lpc_q16, order);
    for (int i = 0; i < order; ++i) ASSERT_NEAR(found_q15[i], nlsf_q15[i], 30) << trial << ' ' << i;
  }

  // A filter far from stable keeps too few roots on the circle however much it is widened: it gives a flat spectrum.
  for (const int order : {10, 16}) {
    WideLpc wild_q16{};
    for (int i = 0; i < order; ++i) wild_q16[i] = random.Between(-(1 << 18), 1 << 18);  // Up to 4.0 each.
    const Nlsfs found_q15 = SpeechEnc_LpcToNlsf(wild_q16, order);
    // The slot is truncated before it is multiplied. For order 10 it is 2978, so the last value is
    // 29780, not the 29789 that multiplying first would give.
    for (int i = 0; i < order; ++i) EXPECT_EQ(found_q15[i], (i + 1) * (32768 / (order + 1))) << order << ' ' << i;
  }
}

TEST(SpeechLpc, AnyNlsfsGiveAStableFilter) {
  Random random;
  // One more spacing than there are values: the first is the distance from 0 and the last the
  // distance to 32768.
  const std::vector<int32_t> spacings_q15(kMaxLpcOrder + 1, 25);
  for (int trial = 0; trial < 500; ++trial) {
    Nlsfs nlsf_q15;
    const int32_t centre = random.Between(0, 32768);
    // The remainder is taken before the shift, so the spread runs through 1, 2, 4 up to 32768. At
    // 1 all the values crowd into three neighbouring numbers; at the wide end many lie outside 0
    // to 32768.
    const int32_t spread = 1 << trial % 16;
    for (int32_t& value : nlsf_q15) value = centre + random.Between(-spread, spread);
    SpeechCodec_NlsfStabilize(nlsf_q15, spacings_q15.data());
    // The two ends count as neighbours: at i = 0 the gap is measured from 0, at i = kMaxLpcOrder
    // up to 32768.
    for (int i = 0; i <= kMaxLpcOrder; ++i) {
      ASSERT_GE((i < kMaxLpcOrder ? nlsf_q15[i] : 32768) - (i > 0 ? nlsf_q15[i - 1] : 0), 25);
    }
    ASSERT_FALSE(SpeechCodec_LpcInversePredGain(SpeechCodec_Nlsf2AStable(nlsf_q15, 16), 16).unstable);
  }
  // One pole at 0.9 leaves 1 - 0.81 of the energy; two at 1.1 and 0.5 are unstable.
  EXPECT_NEAR(SpeechCodec_LpcInversePredGain({3686}, 10).gain_q30 / 0x1p30, 0.19, 0.001);
  // The coefficients are the sum of the poles and minus their product, in Q12: 1.1 + 0.5 = 1.6
  // gives 6554 and -0.55 gives -2253.
  EXPECT_TRUE(SpeechCodec_LpcInversePredGain({6554, -2253}, 10).unstable);
}

TEST(SpeechLpc, NlsfsAreSpacedStepByStep) {
  Random random;
  for (int trial = 0; trial < 4000; ++trial) {
    const int order = trial % 2 == 0 ? 10 : 16;
    // The codebooks' own spacings, or wide random ones that leave little room.
    std::vector<int64_t> spacings(order + 1);
    const int32_t* codebook = NlsfCodebookFor(order, static_cast<SignalType>(trial / 2 % 2)).minSpacingsQ15;
    // Random spacings always fit in the range together. For order 10 the widest is 2978, and
    // eleven of them make 32758 out of 32768; were the sum larger, no arrangement could satisfy
    // them.
    const int widest = trial % 3 == 0 ? 32768 / (order + 1) : 600;
    for (int i = 0; i <= order; ++i) spacings[i] = trial % 4 < 2 ? codebook[i] : random.Between(0, widest);
    // Crowded about one place, or anywhere and in any order, at times beyond either end.
    const int32_t centre = random.Between(-2000, 34768);
    const int32_t spread = 1 << random.Between(0, 15);
    std::vector<int64_t> expected(order);
    for (int64_t& value : expected) value = centre + random.Between(-spread, spread);
    Nlsfs nlsf_q15{};
    std::ranges::copy(expected, nlsf_q15.begin());
    // The span carries the order, so the entries beyond it are not handed over. The temporary
    // vector of spacings lives until the call has returned.
    SpeechCodec_NlsfStabilize(std::span(nlsf_q15).first(order),
                              std::vector<int32_t>(spacings.begin(), spacings.end()).data());
    // The model works in place as well: `expected` holds the raw values up to here and the spaced
    // ones after it.
    reference::SpaceNlsfs(expected, spacings);
    ASSERT_TRUE(std::ranges::equal(std::span(nlsf_q15).first(order), expected)) << trial;
  }
}

TEST(SpeechNlsf, FollowsOnlyPathsWithinATenthPerSurvivorOfTheBest) {
  // Three coefficients weighed at a quarter and bits that cost nothing: a path costs a quarter of its squared distance.
  using Vector = std::array<int16_t, 3>;
  const auto quarter_square = [](int x) { return x * x / 4; };
  const auto cost = [&](Vector v) { return quarter_square(v[0]) + quarter_square(v[1]) + quarter_square(v[2]); };
  // Finds a vector, in ascending order of its elements, that costs exactly `wanted`. The costs are
  // whole numbers because each quarter square is truncated, so the search has to try combinations
  // instead of solving for one. The innermost loop ends as soon as the cost passes `wanted`.
  const auto costing = [&](int wanted) {
    for (int16_t x = 0; x < 300; ++x) {
      for (int16_t y = x; y < 300; ++y) {
        for (int16_t z = y; quarter_square(x) + quarter_square(y) + quarter_square(z) <= wanted; ++z) {
          if (cost({x, y, z}) == wanted) return Vector{x, y, z};
        }
      }
    }
    ADD_FAILURE() << "no vector costs " << wanted;
    return Vector{};
  };
  // The target is all zeros, so a vector's cost is its own size: 400 * 400 / 4 = 40000.
  const Vector best = {0, 0, 400};
  for (const int survivors : {2, 3}) {  // Half of them are followed whatever they cost.
    // For two survivors 40000 + 2 * 4000 = 48000, for three 52000. The limit itself is still
    // followed; one more is not.
    const int threshold = cost(best) + survivors * cost(best) / 10;
    for (const int second_cost : {threshold, threshold + 1}) {
      SCOPED_TRACE(testing::Message() << survivors << " survivors, second best " << second_cost << " of " << threshold);
      // The first stage offers the best vector, the second and some far away; the second stage completes the
      // second exactly, so that it wins if it is followed.
      const Vector second = costing(second_cost);
      std::vector<Vector> first_stage = {best, second};
      // Fills the remaining places with vectors that cost millions, far beyond the threshold, so
      // that they cannot take part in the outcome.
      for (int i = 2; i < survivors; ++i) first_stage.push_back({3000, 3000, static_cast<int16_t>(3000 + 10 * i)});
      // Added to the second vector, the first entry brings its cost down to 0. The best vector
      // cannot reach 0 with either entry, so the winner's first index tells whether the second
      // path was still alive.
      const Vector second_stage[] = {
          {static_cast<int16_t>(-second[0]), static_cast<int16_t>(-second[1]), static_cast<int16_t>(-second[2])}, {}};
      // All zeros, and shared by both stages; the first stage has at least two vectors, which is
      // as many rates as the second one needs.
      const std::vector<int16_t> rates_q5(first_stage.size());
      const NlsfStage stages[] = {{static_cast<int>(first_stage.size()), first_stage[0].data(), rates_q5.data()},
                                  {2, second_stage[0].data(), rates_q5.data()}};
      const NlsfCodebook codebook = {.order = 3, .stages = stages, .models = {}, .minSpacingsQ15 = nullptr};
      const NlsfSearch search = {.weights_q6 = {16384, 16384, 16384},
                                 .mu_q15 = 1,
                                 .survivors = survivors,
                                 .previous_q15 = nullptr,
                                 .fluctuation_weight_q16 = 0};
      const NlsfPath path = SpeechEnc_NlsfTreeSearch(codebook, Nlsfs{}, search);
      EXPECT_EQ(path[0], second_cost == threshold ? 1 : 0);
    }
  }
}

TEST(SpeechLtp, FindsTheTapsThatMadeTheSignal) {
  constexpr double kTaps[kLtpTaps] = {0, 0.5, 0.3, 0, -0.1};
  for (const double rms : {100, 8000}) {
    Pcm x = WhiteNoise(16000, 0.04, rms);
    // The first 320 samples stay plain noise and serve as history. From there on the signal is
    // built in place, so later samples are predicted from ones already made.
    for (size_t n = 320; n < x.size(); ++n) {
      double sum = 0.02 * x[n];
      // Tap k looks back 200 - kLtpHalfSpan + k samples: the lag lies in the middle and tap 0 is
      // the most recent.
      for (int k = 0; k < kLtpTaps; ++k) sum += kTaps[k] * x[n - 200 + kLtpHalfSpan - k];
      x[n] = ToSample(sum);
    }
    SpeechEncFrame frame{};
    frame.pitchLags.fill(200);
    SpeechEnc_LtpAnalysis(frame, &x[320], {2048, 2048, 2048, 2048}, 80);
    for (const LtpTapsQ14& taps_q14 : frame.ltpTargetQ14) {
      for (int k = 0; k < kLtpTaps; ++k) EXPECT_NEAR(taps_q14[k] / 16384.0, kTaps[k], 0.03) << rms;
    }
    // The integer division drops the fraction, so this asks for at least 11 whole units, or 1408
    // in Q7. Just a fiftieth of the fresh noise cannot be predicted, which leaves ample room.
    EXPECT_GT(frame.ltpPredCodGainQ7 / 128, 10);
  }
}

TEST(SpeechVoiceDetector, FollowsItsArithmeticToTheBit) {
  for (const int rate_hz : {8000, 12000, 16000, 24000}) {
    // Talk over a background that comes and goes, shouting, a whistle, faint hiss; at 8 kHz on past the 20 s in
    // which the noise estimate starts up faster.
    Pcm input = Concat(Speech(rate_hz, 2), Silence(rate_hz, 0.3));
    input = Concat(input, Add(Speech(rate_hz, 1.5, Talker::kPlayer), WhiteNoise(rate_hz, 1.5, 600)));
    input = Concat(input, Scale(Speech(rate_hz, 0.6, Talker::kCaller), 12));
    input = Concat(input, Concat(Sine(300, rate_hz, 0.4, 20000), WhiteNoise(rate_hz, 0.6, 4)));
    if (rate_hz == 8000) {
      // Adds whole pieces of 3 s until 22 s are reached, which is at least 1100 frames of 20 ms.
      while (input.size() < size_t{22} * rate_hz)
        input = Concat(input, Add(Speech(rate_hz, 3), WhiteNoise(rate_hz, 3, 30)));
    }
    SpeechVadState state;
    SpeechEnc_VoiceActivityInit(state);
    reference::SpeechVadState expected_state;
    const size_t frame = rate_hz / 50;
    // Any incomplete frame at the end is left out.
    for (size_t at = 0; at + frame <= input.size(); at += frame) {
      const VoiceActivity got = SpeechEnc_VoiceActivity(state, &input[at], static_cast<int>(frame));
      const reference::SpeechVadResult expected =
          reference::SpeechVoiceActivity(expected_state, PcmView(input).subspan(at, frame));
      // Stops at the first frame that differs: both states carry over, so every later frame could
      // differ merely as a consequence.
      ASSERT_EQ(got.activityQ8, expected.activityQ8) << rate_hz << " Hz, frame " << at / frame;
      ASSERT_EQ(got.snrDbQ7, expected.snrDbQ7) << rate_hz << " Hz, frame " << at / frame;
      ASSERT_EQ(got.tiltQ15, expected.tiltQ15) << rate_hz << " Hz, frame " << at / frame;
      for (int b = 0; b < kVadBands; ++b) {
        ASSERT_EQ(got.qualityQ15[b], expected.qualityQ15[b])
            << rate_hz << " Hz, frame " << at / frame << ", band " << b;
      }
    }
  }
}

TEST(SpeechHighpass, FollowsItsArithmeticToTheBit) {
  Random random;
  for (const int rate_khz : kInternalRatesKhz) {
    SpeechEncState state{};
    SpeechEnc_InitState(state);
    state.SetGeometry(rate_khz);
    reference::SpeechHighpassState expected_state;
    // Talkers whose pitch wanders from deep to high, with unvoiced stretches, through clean and noisy input.
    int lag = 3 * rate_khz;
    for (int t = 0; t < 1500; ++t) {
      if (t % 40 == 0) lag = random.Between(3 * rate_khz, 18 * rate_khz);
      // The base lag holds for 40 frames and wavers by up to 3 samples in each; the clamp keeps it
      // in range when the base lies at an end.
      state.prevLag = std::clamp(lag + random.Between(-3, 3), 3 * rate_khz, 18 * rate_khz);
      state.prevSignalType = random.Between(0, 9) < 7 ? kVoiced : kUnvoiced;
      state.speechActivityQ8 = random.Between(0, 255);
      SpeechEncFrame frame{};
      // The lowest band's quality covers the full range for 150 frames, then stays high for the
      // next 150, so that the smoothed cutoff is drawn different ways for long enough to follow.
      frame.inputQualityBandsQ15[0] = t % 300 < 150 ? random.Between(0, 32767) : random.Between(25000, 32767);
      Pcm in(state.frameLength);
      for (int16_t& sample : in) sample = static_cast<int16_t>(random.Between(-30000, 30000));

      Pcm out(in.size());
      Pcm expected_out(in.size());
      SpeechEnc_AdaptiveHighpass(state, frame, out.data(), in.data());
      const int64_t cutoff_hz =
          reference::SpeechAdaptiveHighpass(expected_state,
                                            {rate_khz, state.prevLag, state.prevSignalType == kVoiced,
                                             frame.inputQualityBandsQ15[0], state.speechActivityQ8},
                                            in, expected_out);
      // The smoothed values and the cutoff are compared before the samples, so that a failure
      // names the stage where the two part rather than the filtered result.
      ASSERT_EQ(state.hpSmooth1Q15, expected_state.smooth1Q15) << rate_khz << " kHz, frame " << t;
      ASSERT_EQ(state.hpSmooth2Q15, expected_state.smooth2Q15) << rate_khz << " kHz, frame " << t;
      ASSERT_EQ(frame.pitchFreqLowHz, cutoff_hz) << rate_khz << " kHz, frame " << t;
      ASSERT_EQ(out, expected_out) << rate_khz << " kHz, frame " << t;
    }
  }
}

TEST(SpeechTransition, FollowsItsArithmeticToTheBit) {
  Random random;
  for (const bool widening : {false, true}) {
    BandwidthTransition transition{};
    // Both sides start at frame 1 with an empty filter; the direction is all that differs between
    // the two rounds.
    transition.transitionFrame = 1;
    transition.transitionMode = widening ? BandwidthTransition::kWidening : BandwidthTransition::kNarrowing;
    reference::SpeechTransitionState expected{1, widening};
    for (int t = 0; t < 270; ++t) {
      Pcm in(320);
      for (int16_t& sample : in) sample = static_cast<int16_t>(random.Between(-30000, 30000));
      Pcm out(in.size());
      Pcm expected_out(in.size());
      SpeechEnc_TransitionLowpass(transition, out.data(), in.data(), static_cast<int>(in.size()));
      reference::SpeechTransitionLowpass(expected, in, expected_out);
      ASSERT_EQ(out, expected_out) << widening << ", frame " << t;
      // State and frame count are compared as well, since a difference there may not reach the
      // samples until a later frame.
      ASSERT_EQ(transition.transitionState, expected.filter) << widening << ", frame " << t;
      ASSERT_EQ(transition.transitionFrame, expected.frame) << widening << ", frame " << t;
    }
  }
}

// The codebook vector with the least weighted error plus rate, the first of equals, as the cost is described.
TEST(SpeechLtp, PicksTheCheapestVectorToTheBit) {
  using reference::speech::Mlawb;
  using reference::speech::Mulwb;
  Random random;
  for (int trial = 0; trial < 300; ++trial) {
    LtpTapsQ14 target_q14;
    // In Q14 the taps reach from about -0.98 to 1.71; the shift also tries targets of half and a
    // quarter of that size.
    for (int16_t& tap : target_q14) tap = static_cast<int16_t>(random.Between(-16000, 28000) >> (trial % 3));
    TapMatrix weights_q18;
    for (int i = 0; i < kLtpTaps; ++i) {
      for (int j = i; j < kLtpTaps; ++j) {
        // Fills both halves alike, as a correlation matrix is symmetric. The diagonal holds
        // energies and is never negative, while the other entries may be. The upper limit grows
        // from 2^10 to 2^21 over the trials.
        weights_q18[i][j] = weights_q18[j][i] = random.Between(i == j ? 0 : -30000, 1 << (10 + trial % 12));
      }
    }
    const int32_t mu_q8 = 4 + trial % 5;
    for (const LtpCodebook& codebook : kLtpCodebooks) {
      int expected_index = 0;
      int64_t expected_cost = INT64_MAX;
      for (size_t v = 0; v < codebook.vectorsQ14.size(); ++v) {
        std::array<int64_t, kLtpTaps> e;
        for (int i = 0; i < kLtpTaps; ++i) e[i] = reference::speech::Int16(target_q14[i] - codebook.vectorsQ14[v][i]);
        // Q8 times Q6 is Q14. The error below arrives in the same format: Q18 times Q14 shifted by
        // 16 is Q16, and times Q14 shifted by 16 again is Q14.
        int64_t cost = mu_q8 * codebook.ratesQ6[v];
        for (int i = 0; i < kLtpTaps; ++i) {
          int64_t row = 0;
          // Just the half above the diagonal is summed, and the sum doubled, because each pair of
          // taps occurs twice in the full product: for two taps, w00 a a + 2 w01 a b + w11 b b.
          // Every product loses its low bits in the shift, so summing the full matrix instead
          // could end on a different last bit.
          for (int j = i + 1; j < kLtpTaps; ++j) row += Mulwb(weights_q18[i][j], e[j]);
          cost = Mlawb(cost, Mlawb(row << 1, weights_q18[i][i], e[i]), e[i]);
        }
        // Strictly less, so that of equal costs the first index stays.
        if (cost < expected_cost) expected_index = static_cast<int>(v), expected_cost = cost;
      }
      const VectorChoice choice = SpeechEnc_LtpVectorSearch(target_q14, weights_q18, codebook, mu_q8);
      ASSERT_EQ(choice.index, expected_index) << trial;
      ASSERT_EQ(choice.cost_q14, expected_cost) << trial;
    }
  }
}

// Between different taps and with the target every product is shifted before it is summed, whichever way the sums
// are formed (the energies on the diagonal come from a sum of squares shifted as a whole); the shift only grows.
TEST(SpeechLtp, CorrelatesTheTapsWithEveryProductShifted) {
  Random random;
  for (int trial = 0; trial < 200; ++trial) {
    const int length = 40 + 8 * (trial % 11);
    const int loudness = 1 << (trial % 15);
    // The columns overlap: each is `length` samples long and starts one sample away from the next,
    // which takes kLtpTaps - 1 samples more.
    std::vector<int16_t> lagged(length + kLtpTaps - 1);
    std::vector<int16_t> target(length);
    for (int16_t& x : lagged) x = static_cast<int16_t>(std::clamp(random.Between(-loudness, loudness), -32768, 32767));
    for (int16_t& x : target) x = static_cast<int16_t>(std::clamp(random.Between(-loudness, loudness), -32768, 32767));
    const int asked = trial % 4;
    // Passed in as the least shift wanted and read back as the one used. The cross-correlation
    // then takes that same shift, so that matrix and vector share one scale.
    int shift = asked;
    const TapMatrix matrix = SpeechEnc_CovarianceMatrix(lagged.data(), length, 2, shift);
    const TapVector cross = SpeechEnc_CrossCorrelation(lagged.data(), target.data(), length, shift);
    ASSERT_GE(shift, asked);
    // Column 0 starts latest, at the most recent samples; the last column starts at the front of
    // the buffer.
    const auto column = [&](int j) { return &lagged[kLtpTaps - 1 - j]; };
    for (int i = 0; i < kLtpTaps; ++i) {
      int64_t expected_cross = 0;
      // Shifting each product is not the same as shifting the sum: 3 + 3 with a shift of 1 gives 1
      // + 1 = 2 this way, but 3 when the sum is shifted.
      for (int n = 0; n < length; ++n) expected_cross += (column(i)[n] * target[n]) >> shift;
      ASSERT_EQ(cross[i], expected_cross) << trial << ": " << i;
      for (int j = 0; j < kLtpTaps; ++j) {
        if (j == i) continue;
        int64_t expected = 0;
        for (int n = 0; n < length; ++n) expected += (column(i)[n] * column(j)[n]) >> shift;
        ASSERT_EQ(matrix[i][j], expected) << trial << ": " << i << ", " << j << " with shift " << shift;
      }
    }
  }
}

// The scale is chosen from the coding gain and its rise, against the thresholds that the expected loss and the
// packet length pick; every frame but a packet's first keeps the full prediction.
TEST(SpeechLtp, WeakensThePredictionAtAPacketsStartByTheRiskOfLoss) {
  constexpr int64_t kThresholdsQ15[] = {31129, 26214, 16384, 13107, 9830, 6554, 4915, 3276, 2621, 2458, 0};
  constexpr int64_t kScalesQ14[] = {15565, 11469, 8192};
  // Halves round upward: 3 shifted by 1 gives 2 and -3 gives -1.
  const auto rshr = [](int64_t a, int s) { return s == 1 ? (a >> 1) + (a & 1) : ((a >> (s - 1)) + 1) >> 1; };
  for (const auto& [loss_percent, packet_ms] : {std::pair{0, 20},
                                                {1, 20},
                                                {2, 40},
                                                {3, 20},
                                                {4, 20},
                                                {5, 20},
                                                {6, 20},
                                                {7, 20},
                                                {8, 20},
                                                {9, 20},
                                                {10, 20},
                                                {0, 100},
                                                {30, 60}}) {
    SpeechEncState state{};
    state.packetLossPercent = loss_percent;
    state.packetMs = packet_ms;
    int64_t previous_q7 = 0;
    int64_t rise_q7 = 0;
    for (int t = 0; t < 6000; ++t) {
      SpeechEncFrame frame{};
      // Sweeps from -400 to 5999 in jumps of 397, wrapping around. As 397 shares no factor with
      // 6400, no gain repeats within the 6000 frames.
      frame.ltpPredCodGainQ7 = (t * 397) % 6400 - 400;
      // The comparison yields 1 in every seventh frame and 0 in the others, so six frames in seven
      // count as the first of their packet.
      state.framesInPayload = t % 7 == 0;
      SpeechEnc_LtpScaleSelect(state, frame);

      // Falls count as no rise, and half of the old rise lives on. The first gains are -400, -3
      // and 394, giving rises of 0, 397 and 397 + 199 = 596. This has to come before the previous
      // gain is replaced, and it also runs in frames that do not start a packet, since later ones
      // build on it.
      rise_q7 = std::max<int64_t>(frame.ltpPredCodGainQ7 - previous_q7, 0) + rshr(rise_q7, 1);
      previous_q7 = frame.ltpPredCodGainQ7;
      // For the third frame: 394 / 2 + 596 / 2 = 495, which shifted by 3 with rounding is 62, and
      // less 96 is -34. In Q5 that is about -1.06, for a limit near 8400.
      const int64_t limit_q15 =
          SpeechCodec_SigmoidQ15(static_cast<int32_t>(rshr((previous_q7 >> 1) + (rise_q7 >> 1), 3) - 96));
      // For no loss and 100 ms the risk is 5, and a limit near 8400 lies between the thresholds
      // 9830 and 6554, which picks index 1. From a risk of 11 both thresholds are the last one, 0,
      // so any positive limit goes straight to index 2. The shortest packets, of 20 ms, keep risk
      // - 1 from going negative.
      const int risk = loss_percent + packet_ms / 20;
      int index = 0;
      if (state.framesInPayload == 0) {
        index = limit_q15 > kThresholdsQ15[std::min(risk - 1, 10)] ? 2
                : limit_q15 > kThresholdsQ15[std::min(risk, 10)]   ? 1
                                                                   : 0;
      }
      ASSERT_EQ(frame.ltpScaleIndex, index) << loss_percent << "% of " << packet_ms << " ms, frame " << t;
      ASSERT_EQ(frame.ltpScaleQ14, kScalesQ14[index]);
    }
  }
}

/// In 20 ms calls, each into a buffer of exactly the size promised.
Pcm Convert(PcmView in, int from_hz, int to_hz) {
  // One resampler serves all the calls, so its filters run on from block to block.
  SpeechResampler resampler;
  EXPECT_EQ(SpeechCodec_ResamplerInit(resampler, from_hz, to_hz), 0);
  Pcm all;
  // The input has to be a whole number of 20 ms blocks, since each call reads a full one.
  for (size_t at = 0; at < in.size(); at += from_hz / 50) {
    Pcm out(to_hz / 50);
    EXPECT_EQ(SpeechCodec_Resample(resampler, out.data(), &in[at], from_hz / 50), 0);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

TEST(SpeechResampler, KeepsTonesCleanBetweenAllRates) {
  constexpr int kRatesHz[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 96000, 192000};
  for (const int from_hz : kRatesHz) {
    for (const int to_hz : kRatesHz) {
      // Both tones lie below 4000 Hz, half of the lowest rate, so every pair of rates can carry
      // them.
      for (const double tone_hz : {310, 2900}) {
        const SineFit fit = FitSine(Convert(Sine(tone_hz, from_hz, 0.1), from_hz, to_hz), tone_hz, to_hz);
        EXPECT_NEAR(Db(fit.amplitude / 10000), 0, 0.7) << tone_hz << ": " << from_hz << " to " << to_hz;
        // The last doubling above 96 kHz only repeats samples; its images are far beyond hearing.
        EXPECT_GT(fit.snr_db, to_hz > 96000 ? 25 : 40) << tone_hz << ": " << from_hz << " to " << to_hz;
      }
    }
  }
}

TEST(SpeechResampler, StopsWhatTheInternalRateCannotHold) {
  for (const int from_hz : {12000, 16000, 24000, 32000, 44100, 48000}) {
    for (const int to_hz : {8000, 12000, 16000, 24000}) {
      // From a little above half the output rate to just under half the input rate, in steps of 13
      // %: 4880, 5514, 6231 Hz and on for 48000 to 8000. Pairs that leave no such tone, such as
      // 12000 to 16000, run no iteration.
      for (double tone_hz = 0.61 * to_hz; tone_hz < 0.49 * from_hz; tone_hz *= 1.13) {
        const Pcm tone = Sine(tone_hz, from_hz, 0.1);
        // The first 20 ms are left out, where the tone's sudden start spreads over all
        // frequencies.
        EXPECT_LT(GainDb(tone, Between(Convert(tone, from_hz, to_hz), to_hz, 0.02)), -35)
            << tone_hz << ": " << from_hz << " to " << to_hz;
      }
    }
  }
}

// The codec hands over whole packets, but any length that gives whole output samples is allowed.
TEST(SpeechResampler, WritesWhatItPromisesWhateverTheLengthOfACall) {
  constexpr int16_t kUntouched = 12345;
  for (const auto& [from_hz, to_hz] : {std::pair{96000, 16000}, {192000, 24000}, {16000, 96000}, {48000, 8000}}) {
    SCOPED_TRACE(testing::Message() << from_hz << " to " << to_hz);
    const Pcm in = WhiteNoise(from_hz, 0.035);  // Three and a half batches of 10 ms.
    const size_t promised = in.size() * to_hz / from_hz;
    const auto convert = [&](size_t piece) {
      SpeechResampler resampler;
      SpeechCodec_ResamplerInit(resampler, from_hz, to_hz);
      // Twice the size needed, so that samples written beyond the promise land in the marked half
      // and are noticed.
      Pcm out(2 * promised, kUntouched);
      for (size_t at = 0; at < in.size(); at += piece) {
        const size_t length = std::min(piece, in.size() - at);
        // The output position follows from the input position, which needs every piece to start on
        // a whole output sample: 960 samples at 96 kHz are 160 at 16 kHz.
        EXPECT_EQ(SpeechCodec_Resample(resampler, &out[at * to_hz / from_hz], &in[at], static_cast<int>(length)), 0);
      }
      return out;
    };
    const Pcm whole = convert(in.size());
    // Pieces of 10 ms, the last one half as long, have to give exactly what a single call gives.
    EXPECT_TRUE(whole == convert(static_cast<size_t>(from_hz / 100)));
    EXPECT_THAT(std::span(whole).subspan(promised), testing::Each(kUntouched));
  }
}

TEST(SpeechResampler, RefusesBadRatesAndForgetsWhenCleared) {
  SpeechResampler resampler;
  const Pcm noise = WhiteNoise(16000, 0.01);
  // 160 samples at 16 kHz are 10 ms, which makes 441 at 44.1 kHz.
  Pcm first(441);
  Pcm second(441);
  // One below and one above the range, whose ends, 8000 and 192000, are accepted elsewhere in
  // these tests.
  EXPECT_EQ(SpeechCodec_ResamplerInit(resampler, 7999, 16000), -1);
  EXPECT_EQ(SpeechCodec_ResamplerInit(resampler, 16000, 192001), -1);
  // After a refused setup, converting is refused too.
  EXPECT_EQ(SpeechCodec_Resample(resampler, first.data(), noise.data(), 160), -1);

  SpeechCodec_ResamplerInit(resampler, 16000, 44100);
  SpeechCodec_Resample(resampler, first.data(), noise.data(), 160);
  // Clearing drops the history but keeps the rates, so no new setup is needed. Had any history
  // stayed, the second output would begin with the tail of the first noise.
  SpeechCodec_ResamplerClear(resampler);
  SpeechCodec_Resample(resampler, second.data(), noise.data(), 160);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace varadid::speech
