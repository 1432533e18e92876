/*
 * Checks RatioResampler, which converts between fixed pairs of rates, for clean tones, exact
 * agreement with chains of reference filters, the input lengths it takes and the calls it refuses.
 * A synchronous resampler converts a block in one Push, while an asynchronous one takes samples by
 * Insert and gives them back by Pull; each refuses the calls of the other. PushAll drives the
 * synchronous kind and keeps the filters' memory between blocks, so its result can be compared
 * with one long conversion or with Insert and Pull.
 */
#include "signal/resampler/ratio_resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support/fixed_resamplers.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

// The resampler belongs to the caller and keeps its state, so a second call goes on where the
// first stopped. The block must divide the input length, or the last Push would read past the end.
// Twelve times the block is room enough for the steepest rise used here, 4 to 48 kHz.
Pcm PushAll(RatioResampler& resampler, const Pcm& in, int block) {
  Pcm out;
  Pcm converted(12 * block);
  for (size_t at = 0; at < in.size(); at += block) {
    int samples = 0;
    EXPECT_EQ(resampler.Push(&in[at], block, converted.data(), 12 * block, samples), 0);
    out.insert(out.end(), converted.begin(), converted.begin() + samples);
  }
  return out;
}

TEST(RatioResampler, EveryRatioKeepsTwoChannelsCleanAndApart) {
  constexpr std::pair<int, int> kRatesKhz[] = {{16, 16}, {8, 16}, {16, 48}, {8, 32},  {8, 48},  {4, 48}, {32, 48},
                                               {8, 44},  {8, 22}, {16, 22}, {11, 16}, {11, 32}, {16, 8}, {48, 16},
                                               {32, 8},  {48, 8}, {48, 4},  {48, 32}, {44, 8},  {22, 8}, {22, 16}};
  for (const auto& [in_khz, out_khz] : kRatesKhz) {
    SCOPED_TRACE(testing::Message() << in_khz << " to " << out_khz);
    const int in_hz = 1000 * in_khz;
    const int out_hz = 1000 * out_khz;
    const Pcm left = test::Sine(500, in_hz, 0.4);
    RatioResampler stereo(in_hz, out_hz, kRatioSyncStereo);
    // Each push holds 10 ms per channel. The mono run below uses 40 ms, so its exact match also
    // shows that block length does not matter.
    const Pcm out = PushAll(stereo, test::Interleave(left, test::Sine(700, in_hz, 0.4)), 2 * 10 * in_khz);
    ASSERT_EQ(std::ssize(out), 2 * 400 * out_khz);
    // The other channel carries 500 Hz, so any leak from it would count as noise in this fit.
    const auto fit = test::FitSine(test::Channel(out, 1), 700, out_hz);
    EXPECT_NEAR(fit.amplitude, 10000, 60);
    EXPECT_GT(fit.snr_db, 70);

    RatioResampler mono(in_hz, out_hz, kRatioSync);
    EXPECT_EQ(PushAll(mono, left, 40 * in_khz), test::Channel(out, 0));
  }
}

TEST(RatioResampler, ChainsTheFixedPointFiltersOfEachRatio) {
  namespace ref = test::reference;
  using Stage = Pcm (*)(test::PcmView);
  // The stages run from first to last, each on the output of the one before. A filter is named
  // after one pair of rates but serves any pair in that ratio: 8 to 44 kHz doubles to 16 and then
  // uses the 8 to 22 filter.
  struct Case {
    int in_hz, out_hz;
    std::vector<Stage> stages;
  };
  const Case cases[] = {
      {16000, 16000, {}},
      {8000, 16000, {ref::UpsampleBy2}},
      {16000, 48000, {ref::Resample16To48}},
      {8000, 32000, {ref::UpsampleBy2, ref::UpsampleBy2}},
      {8000, 48000, {ref::UpsampleBy2, ref::Resample16To48}},
      {4000, 48000, {ref::UpsampleBy2, ref::UpsampleBy2, ref::Resample16To48}},
      {32000, 48000, {ref::Resample16To48, ref::DownsampleBy2}},
      {8000, 44000, {ref::UpsampleBy2, ref::Resample8To22}},
      {8000, 22000, {ref::Resample8To22}},
      {16000, 22000, {ref::Resample16To22}},
      {11000, 16000, {ref::UpsampleBy2, ref::Resample22To16}},
      {11000, 32000, {ref::UpsampleBy2, ref::Resample22To16, ref::UpsampleBy2}},
      {16000, 8000, {ref::DownsampleBy2}},
      {48000, 16000, {ref::Resample48To16}},
      {32000, 8000, {ref::DownsampleBy2, ref::DownsampleBy2}},
      {48000, 8000, {ref::Resample48To16, ref::DownsampleBy2}},
      {48000, 4000, {ref::Resample48To16, ref::DownsampleBy2, ref::DownsampleBy2}},
      {48000, 32000, {ref::UpsampleBy2, ref::Resample48To16}},
      {44000, 8000, {ref::Resample22To8, ref::DownsampleBy2}},
      {22000, 8000, {ref::Resample22To8}},
      {22000, 16000, {ref::Resample22To16}},
  };
  for (const Case& c : cases) {
    // A block is 40 ms, which is a whole number of filter frames at each of these rates: at 44000
    // Hz it is 1760 samples, or 8 frames of 220.
    const int block = c.in_hz / 25;
    Pcm in = ref::VariedSignal(c.in_hz, 2);
    in.resize(in.size() / block * block);
    Pcm expected = in;
    // Each reference filter sees the whole signal at once, while the resampler gets it in blocks.
    // Equality therefore covers both the arithmetic and the memory kept between blocks. With no
    // stages the input itself is expected.
    for (const Stage stage : c.stages) expected = stage(expected);
    RatioResampler resampler(c.in_hz, c.out_hz, kRatioSync);
    EXPECT_EQ(PushAll(resampler, in, block), expected) << c.in_hz << " to " << c.out_hz;
  }
}

TEST(RatioResampler, TakesTheInputLengthsOfItsFiltersAndNoOthers) {
  // The input of one channel that each ratio needs a multiple of: the frame of its 10 ms filter, or 1 for the halving
  // and doubling filters alone.
  struct Case {
    int in_khz, out_khz, multiple;
  };
  const Case cases[] = {{16, 16, 1},   {8, 16, 1},    {16, 48, 160}, {8, 32, 1},    {8, 48, 80},   {4, 48, 40},
                        {32, 48, 160}, {8, 44, 80},   {8, 22, 80},   {16, 22, 160}, {11, 16, 110}, {11, 32, 110},
                        {16, 8, 1},    {48, 16, 480}, {32, 8, 1},    {48, 8, 480},  {48, 4, 480},  {48, 32, 240},
                        {44, 8, 220},  {22, 8, 220},  {22, 16, 220}};
  const Pcm in = test::WhiteNoise(5280, 1, 6000);  // A whole number of every ratio's blocks.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in_khz << " to " << c.out_khz);
    // The ratio in lowest terms, such as 3 to 2 for 48 to 32 kHz; a block of 240 then gives 160.
    const int in_part = c.in_khz / std::gcd(c.in_khz, c.out_khz);
    const int out_part = c.out_khz / std::gcd(c.in_khz, c.out_khz);
    const int block = std::max(c.multiple, in_part);  // The shortest input that gives whole output.
    const int out_block = block * out_part / in_part;
    // Twice what one channel needs, so that a refusal of a bad length below cannot come from lack
    // of room.
    Pcm out(2 * 5280 * out_part / in_part + 1);
    int samples = -1;

    RatioResampler mono(1000 * c.in_khz, 1000 * c.out_khz, kRatioSync);
    EXPECT_EQ(mono.Push(in.data(), block, out.data(), out_block - 1, samples), -1);
    EXPECT_EQ(mono.Push(in.data(), block, out.data(), out_block, samples), 0);
    EXPECT_EQ(samples, out_block);
    if (c.multiple > 1) {
      EXPECT_EQ(mono.Push(in.data(), c.multiple / 2, out.data(), std::ssize(out), samples), -1);
      EXPECT_EQ(mono.Push(in.data(), c.multiple + 1, out.data(), std::ssize(out), samples), -1);
    } else {
      // A single sample is accepted even where it is too short to give output: 16 to 8 kHz yields
      // 1 / 2 = 0 samples, 8 to 32 kHz yields 4.
      EXPECT_EQ(mono.Push(in.data(), 1, out.data(), std::ssize(out), samples), 0);
      EXPECT_EQ(samples, out_part / in_part);
    }

    // In the shortest blocks the filters carry on from call to call as in one long block.
    RatioResampler in_blocks(1000 * c.in_khz, 1000 * c.out_khz, kRatioSync);
    RatioResampler whole(1000 * c.in_khz, 1000 * c.out_khz, kRatioSync);
    ASSERT_EQ(whole.Push(in.data(), std::ssize(in), out.data(), std::ssize(out), samples), 0);
    EXPECT_EQ(PushAll(in_blocks, in, block), Pcm(out.begin(), out.begin() + samples));

    RatioResampler stereo(1000 * c.in_khz, 1000 * c.out_khz, kRatioSyncStereo);
    // An odd count cannot be split evenly between two channels.
    EXPECT_EQ(stereo.Push(in.data(), 2 * block - 1, out.data(), std::ssize(out), samples), -1);
    EXPECT_EQ(stereo.Push(in.data(), 2 * block, out.data(), 2 * out_block - 1, samples), -1);
    EXPECT_EQ(stereo.Push(in.data(), 2 * block, out.data(), 2 * out_block, samples), 0);
    EXPECT_EQ(samples, 2 * out_block);
  }
}

TEST(RatioResampler, RefusalsLeaveTheOutputUntouched) {
  const Pcm in = test::Counter(960);
  Pcm out(960, 7);
  int samples = -5;
  RatioResampler resampler(48000, 16000, kRatioSync);
  // One sample short of a 480-sample frame, then one short of the 160 samples of output it gives.
  EXPECT_EQ(resampler.Push(in.data(), 479, out.data(), 960, samples), -1);
  EXPECT_EQ(resampler.Push(in.data(), 480, out.data(), 159, samples), -1);
  EXPECT_EQ(resampler.Insert(in.data(), 480), -1);
  // Here a refused reset does not keep the last good ratio: the Push below would be valid at 48000
  // to 16000, yet it fails. PushResampler does the opposite.
  for (const auto& [in_hz, out_hz] : {std::pair{44100, 16000}, {0, 16000}, {16000, 0}, {0, 0}}) {
    EXPECT_EQ(resampler.Reset(in_hz, out_hz, kRatioSync), -1);
    EXPECT_EQ(resampler.ResetIfNeeded(in_hz, out_hz, kRatioSync), -1);
    EXPECT_EQ(resampler.Push(in.data(), 480, out.data(), 960, samples), -1);
  }
  // This reset succeeds, so the two failures that follow come from the kind and from having
  // nothing to pull.
  EXPECT_EQ(resampler.Reset(48000, 16000, kRatioAsync), 0);
  EXPECT_EQ(resampler.Push(in.data(), 480, out.data(), 960, samples), -1);
  EXPECT_EQ(resampler.Pull(out.data(), 1), -1);
  EXPECT_EQ(out, Pcm(960, 7));
  EXPECT_EQ(samples, -5);
}

TEST(RatioResampler, TakesOnlyItsFourKindsAndNoNegativeCounts) {
  const Pcm in = test::Counter(960);
  Pcm out(960, 7);
  int samples = -5;
  RatioResampler resampler;
  for (const auto kind : {kRatioInvalid, RatioResamplerKind{0x30}, RatioResamplerKind{0x12}, RatioResamplerKind{0}}) {
    EXPECT_EQ(resampler.Reset(48000, 16000, kind), -1) << int{kind};
    EXPECT_EQ(resampler.ResetIfNeeded(48000, 16000, kind), -1) << int{kind};
  }
  // Inserting and pulling are for one channel only.
  ASSERT_EQ(resampler.Reset(48000, 16000, kRatioAsyncStereo), 0);
  // Even a Pull of nothing fails here, whereas the one-channel asynchronous kind below accepts it.
  EXPECT_EQ(resampler.Push(in.data(), 960, out.data(), 960, samples), -1);
  EXPECT_EQ(resampler.Insert(in.data(), 960), -1);
  EXPECT_EQ(resampler.Pull(out.data(), 0), -1);

  ASSERT_EQ(resampler.Reset(48000, 16000, kRatioSync), 0);
  // -480 is a whole multiple of the 480-sample frame, so a test of the remainder alone would let
  // it through.
  EXPECT_EQ(resampler.Push(in.data(), -480, out.data(), 960, samples), -1);
  ASSERT_EQ(resampler.Reset(48000, 16000, kRatioSyncStereo), 0);
  EXPECT_EQ(resampler.Push(in.data(), -960, out.data(), 960, samples), -1);
  ASSERT_EQ(resampler.Reset(48000, 16000, kRatioAsync), 0);
  EXPECT_EQ(resampler.Insert(in.data(), -480), -1);
  EXPECT_EQ(resampler.Insert(in.data(), 0), 0);  // Nothing to add is no error.
  EXPECT_EQ(resampler.Pull(out.data(), -1), -1);
  EXPECT_EQ(resampler.Pull(out.data(), 0), 0);
  EXPECT_EQ(out, Pcm(960, 7));
  EXPECT_EQ(samples, -5);
}

TEST(RatioResampler, ResetIfNeededKeepsTheSignalWithinTheSameKilohertz) {
  const Pcm in = test::WhiteNoise(440);
  RatioResampler resampler(44000, 16000, kRatioSync);
  const Pcm from_rest = PushAll(resampler, in, 440);
  // Both rates count as 44 kHz, so nothing is reset. The filters still hold the end of the first
  // run, and the same input gives a different output.
  EXPECT_EQ(resampler.ResetIfNeeded(44100, 16000, kRatioSync), 0);
  EXPECT_NE(PushAll(resampler, in, 440), from_rest);
  // 22 to 8 is the same ratio as 44 to 16, but the rates differ in kilohertz, so the filters start
  // from rest. The ratio being equal, the first output comes back exactly.
  EXPECT_EQ(resampler.ResetIfNeeded(22000, 8000, kRatioSync), 0);
  EXPECT_EQ(PushAll(resampler, in, 440), from_rest);
}

TEST(RatioResampler, InsertTakesAnyAmountsAndGivesWhatPushDoes) {
  const Pcm in = test::WhiteNoise(48000, 0.2);
  RatioResampler sync(48000, 32000, kRatioSync);
  RatioResampler async(48000, 32000, kRatioAsync);
  test::Random random;
  Pcm out;
  for (int at = 0, count = 0; at < std::ssize(in); at += count) {
    count = std::min(random.Between(0, 1200), static_cast<int>(in.size()) - at);
    ASSERT_EQ(async.Insert(&in[at], count), 0);
    // Pull gives all 50 samples or fails, which ends the loop. Nothing is left over at the end, as
    // 9600 samples in make 6400 out, exactly 128 pieces.
    for (Pcm piece(50); async.Pull(piece.data(), 50) == 0;) out.insert(out.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(out, PushAll(sync, in, 480));
}

TEST(RatioResampler, InsertReportsWhatItCannotConvert) {
  const Pcm in = test::Counter(160);
  Pcm out(480);
  RatioResampler resampler(8000, 24000, kRatioAsync);  // Tripling works on 160 samples, which is 20 ms here.
  EXPECT_EQ(resampler.Insert(in.data(), 80), -1);
  EXPECT_EQ(resampler.Insert(in.data(), 160), 0);
  // 160 samples tripled are 480, so asking for one more has to fail.
  EXPECT_EQ(resampler.Pull(out.data(), 480), 0);
  EXPECT_EQ(resampler.Pull(out.data(), 1), -1);
  // The reset is accepted at these low rates, so the failure only appears on Insert.
  EXPECT_EQ(resampler.Reset(500, 1000, kRatioAsync), 0);
  EXPECT_EQ(resampler.Insert(in.data(), 160), -1);
}

}  // namespace
}  // namespace vozerididozirar
