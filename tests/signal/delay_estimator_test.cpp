/*
 * Feeds the delay estimator synthetic far-end and near-end spectra whose true delay is known.
 * EchoPath generates a running echo for tests of the outward behaviour, while the Make functions
 * build whole calls that FollowTheModel plays to both the estimator and a reference model. In each
 * block the far spectrum is added before the near one is processed, so that a delay of zero can be
 * found. An estimate counts blocks and includes the lookahead. Estimators refer to a far end made
 * beforehand, and the remaining tests check that shared link, resizing and refused arguments.
 */
#include "signal/delay_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "signal/delay_matcher.h"
#include "support/delay_reference.h"
#include "support/fixed_resamplers.h"
#include "support/measures.h"
#include "support/signals.h"

namespace vozerididozirar {
namespace {

// A real block of 128 samples has 128 / 2 + 1 = 65 distinct bins.
constexpr int kBins = 65;
constexpr int kHistory = 100;

/// A far end of random spectra, and a near end that hears them later, weaker and with noise.
class EchoPath {
 public:
  // The estimator is created from the far end, so far_end_ has to be declared before estimator_.
  // That order also destroys the estimator first, while its far end still exists.
  explicit EchoPath(bool robust = false, bool fixed_point = false, int lookahead = 0)
      : far_end_(DelayEstimator_CreateFar(kBins, kHistory)),
        estimator_(DelayEstimator_Create(far_end_.get(), lookahead)),
        fixed_point_(fixed_point) {
    EXPECT_EQ(DelayEstimator_InitFar(far_end()), 0);
    EXPECT_EQ(DelayEstimator_Init(estimator()), 0);
    EXPECT_EQ(DelayEstimator_EnableRobustValidation(estimator(), robust), 0);
  }

  DelayEstimatorFarInstance* far_end() const { return far_end_.get(); }
  DelayEstimatorInstance* estimator() const { return estimator_.get(); }

  /// The last estimate.
  int Run(int blocks, int delay, float gain = 1) {
    // The block counter now_ carries on from one call to the next, so a second Run with another
    // delay acts as a change within the same stream.
    int estimate = 0;
    for (; blocks > 0; --blocks, ++now_) {
      const auto far_spectrum = Spectrum(now_, gain, 0);
      // Asking for the spectrum of an earlier block number yields the echo without any stored
      // history. A negative delay asks for a block the far end has yet to send, which makes an
      // echo that comes early. A gain of zero silences echo and noise alike.
      const auto near_spectrum = Spectrum(now_ - delay, gain / 4, gain * 100);
      if (fixed_point_) {
        DelayEstimator_AddFarSpectrumFix(far_end(), ToWords(far_spectrum).data(), kBins, 0);
        estimate = DelayEstimator_ProcessFix(estimator(), ToWords(near_spectrum).data(), kBins, 3);
      } else {
        DelayEstimator_AddFarSpectrumFloat(far_end(), far_spectrum.data(), kBins);
        estimate = DelayEstimator_ProcessFloat(estimator(), near_spectrum.data(), kBins);
      }
    }
    return estimate;
  }

 private:
  std::array<float, kBins> Spectrum(int block, float gain, float noise) {
    // The seed depends on the block number alone, so far and near end get the same pattern for the
    // same block. Adding 1000 keeps the sum positive for the slightly negative numbers that occur
    // at the start. The noise comes from the separate generator noise_, whose state runs on, so it
    // does not repeat with the block.
    test::Random source(static_cast<uint64_t>(block + 1000) * 0x2545F4914F6CDD1D);
    std::array<float, kBins> spectrum;
    for (float& bin : spectrum) bin = static_cast<float>(gain * 4000 * source.Uniform() + noise * noise_.Uniform());
    return spectrum;
  }

  // The conversion truncates and has no clamp, so bins have to lie within 0 to 65535.
  static std::vector<uint16_t> ToWords(const std::array<float, kBins>& bins) { return {bins.begin(), bins.end()}; }

  ScopedDelayEstimatorFar far_end_;
  ScopedDelayEstimator estimator_;
  bool fixed_point_;
  int now_ = 0;
  test::Random noise_;
};

/// Magnitude spectra of 128-sample blocks of speech, tones, noise and silence, and of their echo: weaker, with noise, a
/// delay of 7 blocks that becomes 11 and then 5.
struct SpectraOfACall {
  std::vector<std::vector<float>> far, near;
};

SpectraOfACall MakeSpectraOfACall() {
  const test::Pcm far_signal = test::reference::VariedSignal(16000, 6);
  const test::Pcm noise = test::WhiteNoise(16000, 6, 200);
  const auto spectrum = [](const test::Pcm& signal, size_t block) {
    const std::vector<double> samples(signal.begin() + 128 * block, signal.begin() + 128 * (block + 1));
    const auto bins = test::Dft(samples);
    std::vector<float> magnitudes(kBins);
    // The bins beyond the 65th of a real signal mirror these and are dropped.
    for (int k = 0; k < kBins; ++k) magnitudes[k] = static_cast<float>(std::abs(bins[k]) / 64);
    return magnitudes;
  };
  SpectraOfACall call;
  for (size_t block = 0; block < far_signal.size() / 128; ++block) call.far.push_back(spectrum(far_signal, block));
  for (size_t block = 0; block < call.far.size(); ++block) {
    // Block 250 is the first with the delay of 11 and hears far block 239. The first seven blocks
    // have nothing to hear yet and hold noise alone.
    const size_t delay = block < 250 ? 7 : block < 450 ? 11 : 5;
    std::vector<float> near = spectrum(noise, block);
    if (block >= delay) {
      for (int k = 0; k < kBins; ++k) near[k] += 0.3f * call.far[block - delay][k];
    }
    call.near.push_back(near);
  }
  return call;
}

std::vector<uint16_t> Words(const std::vector<float>& bins, int q) {
  std::vector<uint16_t> words;
  // Scales by 2^q and clamps before the cast, because converting a larger float to 16 bits is
  // undefined. With q = 3 a bin of 9000 would become 72000 and is held at 65535.
  for (const float bin : bins) words.push_back(static_cast<uint16_t>(std::min(bin * (1 << q), 65535.0f)));
  return words;
}

/// Busy far spectra heard `delay(block)` blocks later, a quarter as loud and with noise, and `gain(block)` times that.
SpectraOfACall MakeBusySpectra(int blocks, int (*delay)(int block), float (*gain)(int block)) {
  // The fixed seed gives the same call on every run, so a mismatch with the model can be
  // reproduced.
  test::Random random(11);
  SpectraOfACall call;
  for (int block = 0; block < blocks; ++block) {
    std::vector<float> far(kBins), near(kBins);
    for (float& bin : far) bin = static_cast<float>(4000 * random.Uniform());
    call.far.push_back(far);
    // Signed arithmetic matters here: before the first echo arrives the index is negative, and the
    // near end gets noise only.
    const int heard = block - delay(block);
    for (int k = 0; k < kBins; ++k) {
      near[k] = static_cast<float>(100 * random.Uniform());
      // The gain touches the echo but not the noise, so a fading echo also gets a worse
      // signal-to-noise ratio.
      if (heard >= 0) near[k] += call.far[heard][k] / 4 * gain(block);
    }
    call.near.push_back(near);
  }
  return call;
}

/// Random spectra of a far end that moves its echo about: within the allowed offset, later, earlier, briefly elsewhere,
/// to no delay at all, through silence and noise, and then stays long enough for the support of one delay to fill up.
/// Most bands are busy in most blocks, which makes the matcher quick to follow.
SpectraOfACall MakeRestlessCall() {
  struct Stretch {
    int blocks, delay;
    float far_gain, noise;
  };
  // The delay of 39 is the last that a history of 40 blocks can hold without lookahead. The
  // stretch of 60 blocks is the brief move elsewhere, and the one with a far gain of 0 is the
  // silence.
  const Stretch kStretches[] = {{900, 20, 1, 100}, {900, 21, 1, 100}, {900, 26, 1, 300}, {900, 17, 1, 100},
                                {60, 30, 1, 100},  {900, 17, 1, 100}, {900, 0, 1, 600},  {150, 0, 0, 100},
                                {900, 5, 1, 1200}, {900, 3, 1, 100},  {900, 39, 1, 100}, {6000, 8, 1, 200}};
  test::Random random(5);
  SpectraOfACall call;
  for (const Stretch& stretch : kStretches) {
    for (int i = 0; i < stretch.blocks; ++i) {
      std::vector<float> far(kBins), near(kBins);
      // A bin is loud, at 4000, with a probability of 85 percent and otherwise 40, so the bands
      // differ from block to block while staying mostly busy.
      for (float& bin : far) bin = static_cast<float>(stretch.far_gain * (random.Uniform() < 0.85 ? 4000 : 40));
      call.far.push_back(far);
      const size_t block = call.far.size() - 1;
      for (int k = 0; k < kBins; ++k) {
        near[k] = static_cast<float>(stretch.noise * random.Uniform());
        // The echo reaches back across the start of a stretch, so the first blocks after a change
        // still hear the previous stretch. Only at the start of the call is there nothing to hear.
        if (block >= static_cast<size_t>(stretch.delay)) near[k] += 0.25f * call.far[block - stretch.delay][k];
      }
      call.near.push_back(near);
    }
  }
  return call;
}

// Echo paths of busy far ends. The echo steps back two blocks and returns:
int StepsOfTwo(int block) { return block < 200 || block >= 600 ? 22 : 20; }
float Loud(int /*block*/) { return 1; }
// Or steps forward three blocks and back, jumps twelve blocks later, and fades as it moves again.
int StepsOfThreeAndAJump(int block) {
  if (block < 300) return 19;
  if (block < 700) return 22;
  if (block < 1000) return 19;
  return block < 1500 ? 31 : 26;
}
float FadesAtLast(int block) { return block < 1500 ? 1 : 0.2f; }

/// Feeds a call to the estimator alone, as an earlier call that an Init is to wipe out.
void Feed(DelayEstimatorFarInstance* far_end, DelayEstimatorInstance* estimator, const SpectraOfACall& call) {
  // This goes through the float entries even ahead of a fixed-point run, so the Init that follows
  // must also clear what the other number format left behind.
  for (size_t block = 0; block < call.far.size(); ++block) {
    DelayEstimator_AddFarSpectrumFloat(far_end, call.far[block].data(), kBins);
    DelayEstimator_ProcessFloat(estimator, call.near[block].data(), kBins);
  }
}

/// Runs the estimator and its model side by side, compares the quality after every block and returns the estimates.
/// With `before`, the estimator has heard that call first and has been initialised since: it must be as good as new.
std::vector<int> FollowTheModel(const SpectraOfACall& call, bool fixed_point,
                                const test::reference::DelaySettings& settings,
                                const SpectraOfACall* before = nullptr) {
  test::reference::DelayEstimator expected(settings);
  // Locals are destroyed in reverse order, so the estimator goes before the far end it was created
  // from.
  const ScopedDelayEstimatorFar far_end(DelayEstimator_CreateFar(kBins, settings.history_size));
  const ScopedDelayEstimator estimator(DelayEstimator_Create(far_end.get(), settings.max_lookahead));
  // These settings are made before the Init calls below and not repeated. Agreement with the
  // model, which is built from the same settings, therefore also shows that an Init keeps them.
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(estimator.get(), settings.robust), 0);
  EXPECT_EQ(DelayEstimator_IsRobustValidationEnabled(estimator.get()), settings.robust);
  EXPECT_EQ(DelayEstimator_SetAllowedOffset(estimator.get(), settings.allowed_offset), 0);
  EXPECT_EQ(DelayEstimator_GetAllowedOffset(estimator.get()), settings.allowed_offset);
  if (before != nullptr) Feed(far_end.get(), estimator.get(), *before);
  EXPECT_EQ(DelayEstimator_InitFar(far_end.get()), 0);
  EXPECT_EQ(DelayEstimator_Init(estimator.get()), 0);
  std::vector<int> estimates, expected_estimates;
  for (size_t block = 0; block < call.far.size(); ++block) {
    if (fixed_point) {
      // The far end uses one fractional bit and the near end three, so the two sides arrive in
      // different scales. The same q must go to the estimator and to the model.
      const auto far = Words(call.far[block], 1);
      const auto near = Words(call.near[block], 3);
      DelayEstimator_AddFarSpectrumFix(far_end.get(), far.data(), kBins, 1);
      estimates.push_back(DelayEstimator_ProcessFix(estimator.get(), near.data(), kBins, 3));
      expected.AddFar(far, 1);
      expected_estimates.push_back(expected.Process(near, 3));
    } else {
      DelayEstimator_AddFarSpectrumFloat(far_end.get(), call.far[block].data(), kBins);
      estimates.push_back(DelayEstimator_ProcessFloat(estimator.get(), call.near[block].data(), kBins));
      expected.AddFar(call.far[block]);
      expected_estimates.push_back(expected.Process(call.near[block]));
    }
    // The comparison is exact, since the model is meant to repeat the arithmetic bit for bit.
    // After a first difference the states have parted and later blocks would only repeat the
    // failure, so the loop ends. Both lists then have equal length and are still compared.
    if (DelayEstimator_LastDelayQuality(estimator.get()) != expected.Quality()) {
      ADD_FAILURE() << "quality differs at block " << block;
      break;
    }
  }
  EXPECT_EQ(estimates, expected_estimates);
  return estimates;
}

std::vector<int> FollowTheModel(const SpectraOfACall& call, bool fixed_point, bool robust, int lookahead) {
  // The settings are bins, history size, largest lookahead, robust validation and allowed offset.
  // The offset is 2 with robust validation and 0 without.
  return FollowTheModel(call, fixed_point, {kBins, 40, lookahead, robust, robust ? 2 : 0});
}

TEST(DelayEstimator, FollowsItsArithmeticToTheBit) {
  const SpectraOfACall call = MakeSpectraOfACall();
  const SpectraOfACall busy[] = {MakeBusySpectra(1400, StepsOfTwo, Loud),
                                 MakeBusySpectra(2000, StepsOfThreeAndAJump, FadesAtLast)};
  for (const bool fixed_point : {false, true}) {
    for (const bool robust : {false, true}) {
      for (const int lookahead : {0, 3}) {
        SCOPED_TRACE(testing::Message() << fixed_point << robust << lookahead);
        // A difference in quality cuts the returned list short, which is why its size is asserted
        // before fixed positions are read.
        const std::vector<int> estimates = FollowTheModel(call, fixed_point, robust, lookahead);
        // The call itself: the echo's delay, plus the lookahead, is found; robust validation takes its time to follow.
        ASSERT_EQ(estimates.size(), call.far.size());
        // Blocks 249 and 449 are the last ones before the delay changes, from 7 to 11 and from 11
        // to 5. With a lookahead of 3 the plain estimator reads 10, 14 and at the end 8. Robust
        // validation still reads 10 at block 449, because 200 blocks did not convince it.
        EXPECT_EQ(estimates[249], 7 + lookahead);
        EXPECT_EQ(estimates[449], (robust ? 7 : 11) + lookahead);
        EXPECT_EQ(estimates.back(), 5 + lookahead);
        // The estimates of the busy paths are not looked at; the comparison inside is the test.
        for (const SpectraOfACall& path : busy) FollowTheModel(path, fixed_point, robust, lookahead);
      }
    }
  }
}

TEST(DelayEstimator, FollowsItsArithmeticThroughDigitalSilence) {
  // A band level equal to its mean is not above it, so silence gives empty binary spectra.
  SpectraOfACall call = MakeSpectraOfACall();
  const std::vector<float> silence(kBins, 0);
  // Both sides get the same 200 blocks in front, so the delay between them is unchanged.
  call.far.insert(call.far.begin(), 200, silence);
  call.near.insert(call.near.begin(), 200, silence);
  for (const bool fixed_point : {false, true}) {
    for (const bool robust : {false, true}) {
      SCOPED_TRACE(testing::Message() << fixed_point << robust);
      FollowTheModel(call, fixed_point, robust, 0);
    }
  }
}

TEST(DelayEstimator, FollowsItsArithmeticThroughEveryKindOfMove) {
  const SpectraOfACall call = MakeRestlessCall();
  const SpectraOfACall other = MakeSpectraOfACall();
  for (const bool fixed_point : {false, true}) {
    for (const bool robust : {false, true}) {
      for (const int allowed_offset : {0, 1}) {
        SCOPED_TRACE(testing::Message() << fixed_point << robust << allowed_offset);
        // The lookahead is twice the allowed offset, 0 or 2, so the final delay of 8 is reported
        // as 8 or 10.
        const test::reference::DelaySettings settings{kBins, 40, 2 * allowed_offset, robust, allowed_offset};
        const std::vector<int> estimates = FollowTheModel(call, fixed_point, settings);
        EXPECT_EQ(estimates.back(), 8 + settings.max_lookahead);
        // Hearing another call before the Init must leave no trace: the estimates have to equal
        // those of the fresh estimator above.
        EXPECT_EQ(FollowTheModel(call, fixed_point, settings, &other), estimates);
      }
    }
  }
}

TEST(DelayEstimator, FindsEveryDelayWithin300Blocks) {
  for (int delay = 0; delay <= 90; ++delay) {
    for (const bool fixed_point : {false, true}) {
      // Odd delays run with robust validation and even ones without, which covers both modes
      // without doubling the runs.
      EchoPath path(/*robust=*/delay % 2 == 1, fixed_point);
      // Ten blocks are too few for an estimate. The next call adds 290, which makes the 300 of the
      // test's name.
      EXPECT_EQ(path.Run(10, delay), kDelayEstimatorNoEstimate);
      EXPECT_EQ(path.Run(290, delay), delay) << fixed_point;
    }
  }
}

TEST(DelayEstimator, HoldsItsEstimateThroughSilenceAndFollowsAChange) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    EXPECT_EQ(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    EXPECT_EQ(path.Run(1000, 40), 40);
    EXPECT_GT(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    // At zero gain both spectra are all zero. Silence carries no evidence for another delay, so
    // the estimate of 40 has to stay.
    EXPECT_EQ(path.Run(1000, 0, /*gain=*/0), 40);
    EXPECT_EQ(path.Run(2000, 10), 10);
    DelayEstimator_Init(path.estimator());
    EXPECT_EQ(DelayEstimator_LastDelay(path.estimator()), kDelayEstimatorNoEstimate);
  }
}

TEST(DelayEstimator, RobustValidationRidesOutABriefChange) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    // The long first run builds up trust in the delay of 20. The 1100 blocks at 24 are then enough
    // for the plain estimator but not for the robust one.
    path.Run(4000, 20);
    EXPECT_EQ(path.Run(1100, 24), robust ? 20 : 24);
  }
}

TEST(DelayEstimator, LookaheadFindsAnEarlyEchoAndStaysInRange) {
  EchoPath path(false, false, 15);
  // The echo comes five blocks early, and the lookahead of 15 shifts it into range: -5 + 15 = 10.
  EXPECT_EQ(path.Run(300, -5), 10);
  // The lookahead given at creation is the maximum, so 16 is refused and 15 stays. A smaller value
  // shifts the estimates, and a delay of 2 with a lookahead of 3 reads 5.
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 16), -1);
  EXPECT_EQ(DelayEstimator_GetLookahead(path.estimator()), 15);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 3), 3);
  EXPECT_EQ(path.Run(300, 2), 5);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 15), 15);
  // A soft reset returns the shift it could apply, which moves the lookahead the other way. A
  // shift of 20 is cut to 15 and leaves a lookahead of 0; -4 raises it to 4; INT32_MIN is cut to
  // -11, which ends at the maximum of 15.
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), 20), 15);
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), -4), -4);
  EXPECT_EQ(DelayEstimator_SoftReset(path.estimator(), INT32_MIN), -11);
  EXPECT_EQ(DelayEstimator_GetLookahead(path.estimator()), 15);
}

TEST(DelaySpectrumHistory, AgeingShiftsInSilenceAndBeyondTheEndClearsAll) {
  using Spectra = std::array<uint32_t, 3>;
  // The newest spectrum comes first, so adding 1, 2, 3 gives 3, 2, 1. Ageing by 1 puts a zero in
  // front, and by -2 drops the two newest and fills the end with zeros. INT32_MIN has no positive
  // counterpart in an int, so a plain negation would overflow.
  const std::pair<int, Spectra> kCases[] = {{0, {3, 2, 1}}, {1, {0, 3, 2}}, {-2, {1, 0, 0}}, {4, {}}, {INT32_MIN, {}}};
  for (const auto& [blocks, expected] : kCases) {
    DelaySpectrumHistory history;
    history.Resize(3);
    for (const uint32_t spectrum : {1, 2, 3}) history.Add(spectrum);
    history.Age(blocks);
    EXPECT_EQ((Spectra{history[0].spectrum, history[1].spectrum, history[2].spectrum}), expected) << blocks;
  }
}

TEST(DelayEstimator, ResizingKeepsOnlyAnEstimateThatStillFits) {
  for (const bool robust : {false, true}) {
    EchoPath path(robust);
    // This second estimator shares the far end and is created before the resizing, so it keeps the
    // old size.
    const ScopedDelayEstimator other(DelayEstimator_Create(path.far_end(), 0));
    ASSERT_EQ(path.Run(400, 60), 60);
    EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 200), 200);
    EXPECT_EQ(path.Run(50, 60), 60);
    // A delay of 60 lies outside a history of 30, so both the estimate and its quality are
    // dropped, and the delay of 7 has to be learnt anew.
    EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 30), 30);
    EXPECT_EQ(DelayEstimator_LastDelay(path.estimator()), kDelayEstimatorNoEstimate);
    EXPECT_EQ(DelayEstimator_LastDelayQuality(path.estimator()), 0);
    EXPECT_EQ(path.Run(400, 7), 7);
    EXPECT_EQ(DelayEstimator_GetHistorySize(path.estimator()), 30);
    EchoPath direct(robust);
    EXPECT_EQ(direct.Run(300, 0), 0);
    // Zero is the smallest delay and fits even the shortest history allowed, so this estimate must
    // survive the cut.
    EXPECT_EQ(DelayEstimator_SetHistorySize(direct.estimator(), 2), 2);
    EXPECT_EQ(DelayEstimator_LastDelay(direct.estimator()), 0) << "no delay still fits";

    const std::array<float, kBins> spectrum{};
    // The resizing above also changed the shared far history. An estimator whose own size no
    // longer matches it reports -1 and refuses to process.
    EXPECT_EQ(DelayEstimator_GetHistorySize(other.get()), -1);
    EXPECT_EQ(DelayEstimator_ProcessFloat(other.get(), spectrum.data(), kBins), -1);
  }
}

TEST(DelayEstimator, RefusesBadArguments) {
  const EchoPath path;
  const std::array<uint16_t, kBins> spectrum{};
  // The limits are tested from both sides: 43 bins and a history of 1 are refused, 44 bins and a
  // history of 2 are accepted. The scoped handle releases the one that succeeds.
  EXPECT_EQ(DelayEstimator_CreateFar(43, 10), nullptr);
  EXPECT_EQ(DelayEstimator_CreateFar(44, 1), nullptr);
  EXPECT_NE(ScopedDelayEstimatorFar(DelayEstimator_CreateFar(44, 2)), nullptr);
  EXPECT_EQ(DelayEstimator_InitFar(nullptr), -1);
  EXPECT_EQ(DelayEstimator_Init(nullptr), -1);
  EXPECT_EQ(DelayEstimator_Create(nullptr, 0), nullptr);
  EXPECT_EQ(DelayEstimator_Create(path.far_end(), -1), nullptr);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(path.far_end(), spectrum.data(), kBins, 16), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFloat(path.far_end(), nullptr, kBins), -1);
  // The near spectrum must have as many bins as the far end was created with.
  EXPECT_EQ(DelayEstimator_ProcessFix(path.estimator(), spectrum.data(), kBins - 1, 0), -1);
  EXPECT_EQ(DelayEstimator_ProcessFix(nullptr, spectrum.data(), kBins, 0), -1);
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(path.estimator(), 2), -1);
  EXPECT_EQ(DelayEstimator_SetAllowedOffset(path.estimator(), -1), -1);
  EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 1), -1);
}

TEST(DelayEstimator, EveryEntryRefusesANullHandleAndInputsOutOfRange) {
  // A largest lookahead of 3 makes 4 the first value refused, while 0 and 3 are accepted below.
  const EchoPath path(false, false, 3);
  const std::array<uint16_t, kBins> words{};
  const std::array<float, kBins> floats{};
  EXPECT_EQ(DelayEstimator_LastDelay(nullptr), -1);
  EXPECT_EQ(DelayEstimator_IsRobustValidationEnabled(nullptr), -1);
  EXPECT_EQ(DelayEstimator_GetAllowedOffset(nullptr), -1);
  EXPECT_EQ(DelayEstimator_GetHistorySize(nullptr), -1);
  EXPECT_EQ(DelayEstimator_SetHistorySize(nullptr, kHistory), -1);
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(nullptr, 1), -1);
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(path.estimator(), -1), -1);
  EXPECT_EQ(DelayEstimator_SetAllowedOffset(nullptr, 1), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(nullptr, words.data(), kBins, 0), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(path.far_end(), nullptr, kBins, 0), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(path.far_end(), words.data(), kBins + 1, 0), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFloat(nullptr, floats.data(), kBins), -1);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFloat(path.far_end(), floats.data(), kBins - 1), -1);
  EXPECT_EQ(DelayEstimator_ProcessFix(path.estimator(), nullptr, kBins, 0), -1);
  EXPECT_EQ(DelayEstimator_ProcessFix(path.estimator(), words.data(), kBins, 16), -1);
  EXPECT_EQ(DelayEstimator_ProcessFloat(nullptr, floats.data(), kBins), -1);
  EXPECT_EQ(DelayEstimator_ProcessFloat(path.estimator(), nullptr, kBins), -1);
  EXPECT_EQ(DelayEstimator_ProcessFloat(path.estimator(), floats.data(), kBins + 1), -1);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), -1), -1);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 4), -1);

  // Nothing refused changed the estimator, and the limits themselves are taken.
  EXPECT_EQ(DelayEstimator_LastDelay(path.estimator()), -2);
  EXPECT_EQ(DelayEstimator_IsRobustValidationEnabled(path.estimator()), 0);
  EXPECT_EQ(DelayEstimator_GetAllowedOffset(path.estimator()), 0);
  EXPECT_EQ(DelayEstimator_GetHistorySize(path.estimator()), kHistory);
  EXPECT_EQ(DelayEstimator_AddFarSpectrumFix(path.far_end(), words.data(), kBins, 15), 0);
  // The result -2 means that no estimate exists yet, as opposed to -1 for a refused call. It shows
  // that 15, the largest q, is accepted.
  EXPECT_EQ(DelayEstimator_ProcessFix(path.estimator(), words.data(), kBins, 15), -2);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 0), 0);
  EXPECT_EQ(DelayEstimator_SetLookahead(path.estimator(), 3), 3);
  EXPECT_EQ(DelayEstimator_SetAllowedOffset(path.estimator(), 0), 0);
  EXPECT_EQ(DelayEstimator_EnableRobustValidation(path.estimator(), 1), 0);
  EXPECT_EQ(DelayEstimator_IsRobustValidationEnabled(path.estimator()), 1);
  EXPECT_EQ(DelayEstimator_SetHistorySize(path.estimator(), 2), 2);
  EXPECT_EQ(DelayEstimator_GetHistorySize(path.estimator()), 2);
}

}  // namespace
}  // namespace vozerididozirar
