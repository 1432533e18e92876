/*
 * Drives the audio preprocessor through its C interface at 8, 16 and 32 kHz and judges the output
 * by level, correlation, lag and exact equality. Engine owns one instance and feeds it blocks of
 * 10 ms: the far-end block goes in first, then the near-end block of the same moment is processed
 * in place. The fixture PreProcAtRate builds what the microphone hears from what was played, and
 * measures the loss between matching stretches of input and output. The last test goes around the
 * wrapper and hands the interface bad arguments, which pins down the error code of each and shows
 * that the instance still works afterwards.
 */
#include "preproc/pre_proc.h"

#include <gtest/gtest.h>

#include <array>

#include "signal/qmf_state.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace test;

enum Stages { kEchoOnly, kNoiseOnly, kBoth };

/// An instance, driven as the processing module drives it: in place, and in two bands at 32 kHz.
class Engine {
 public:
  explicit Engine(int rate_hz) {
    int error = 0;
    state_.reset(PreProc_Create(&error));
    Init(rate_hz);
  }

  PreProcState* get() const { return state_.get(); }

  // May be called again on a live instance, also with another rate. The block length becomes 10 ms
  // at the new rate (80, 160 or 320 samples), and both filter states return to their initial
  // values, so that nothing of an earlier signal reaches the next run.
  void Init(int rate_hz) {
    EXPECT_EQ(PreProc_Init(get(), rate_hz, rate_hz, rate_hz), 0);
    block_ = static_cast<int16_t>(rate_hz / 100);
    split_ = join_ = {};
  }

  // Returns a processed copy as long as `near_end`; samples after the last whole block come back
  // as they were. The far end may be shorter or empty, and from its end on nothing more is
  // buffered. Its length must be a whole number of blocks, since the check looks only at a block's
  // first sample.
  Pcm Run(PcmView far_end, PcmView near_end, Stages stages = kBoth) {
    Pcm out(near_end.begin(), near_end.end());
    for (size_t at = 0; at + block_ <= out.size(); at += block_) {
      if (at < far_end.size()) PreProc_BufferFarend(get(), &far_end[at], block_);
      EXPECT_EQ(Process(&out[at], stages != kNoiseOnly, stages != kEchoOnly), 0);
    }
    return out;
  }

  int EchoFlag() const {
    int flag = -1;
    EXPECT_EQ(PreProc_GetEchoFlag(get(), &flag), 0);
    return flag;
  }

 private:
  // Below 320 samples the block is its own single band, and the address of the pointer serves as
  // the array of bands. At 32 kHz the two bands are input and output at once, and joining them
  // overwrites the block they came from.
  int Process(int16_t* block, bool echo_on, bool noise_on) {
    if (block_ < 320) return PreProc_Process(get(), &block, 1, block_, &block, echo_on, noise_on);
    std::array<int16_t, 160> low;
    std::array<int16_t, 160> high;
    int16_t* const bands[] = {low.data(), high.data()};
    // Both filter states carry history from one block to the next, so each block must pass here
    // exactly once and in order.
    split_.Split(block, block_, bands[0], bands[1]);
    const int result = PreProc_Process(get(), bands, 2, 160, bands, echo_on, noise_on);
    join_.Join(bands[0], bands[1], 160, block);
    return result;
  }

  FreedBy<PreProcState, PreProc_Free> state_;
  int16_t block_ = 0;
  QmfState split_;
  QmfState join_;
};

// The rate is read once, when a case's fixture is built, and the signals derive from it. A delay
// or a start time in seconds therefore means the same at each rate.
class PreProcAtRate : public testing::TestWithParam<int> {
 protected:
  /// What the microphone hears of `played` after 100 ms, over a quiet background.
  Pcm Heard(PcmView played) const {
    // The background is made for the duration of `played`. The delay of 100 ms is 800 samples at 8
    // kHz and 3200 at 32 kHz.
    const double seconds = static_cast<double>(played.size()) / rate_hz_;
    return Add(Delay(played, rate_hz_ / 10), WhiteNoise(rate_hz_, seconds, 10, 99));
  }

  Pcm HeardInRoom(PcmView played) const { return Heard(Convolve(played, RoomResponse(rate_hz_))); }

  // Passes the later signal first, so that a drop in level comes out positive: 20 dB means a tenth
  // of the amplitude. Only what lies from `from_s` on counts, which gives the engine time to
  // settle.
  double LossDb(PcmView before, PcmView after, double from_s) const {
    return GainDb(Between(after, rate_hz_, from_s), Between(before, rate_hz_, from_s));
  }

  const int rate_hz_ = GetParam();
};

// The rate becomes the suffix of the case's name, as in
// Hz/PreProcAtRate.TurnsSteadyNoiseDown/8000.
INSTANTIATE_TEST_SUITE_P(Hz, PreProcAtRate, testing::Values(32000, 16000, 8000), testing::PrintToStringParamName());

TEST_P(PreProcAtRate, CancelsTheEchoOfNoise) {
  const Pcm far_end = WhiteNoise(rate_hz_, 6);
  const Pcm near_end = Heard(Scale(far_end, 0.5));
  // With the noise stage off, the loss is the echo stage's own. The second run uses a fresh
  // instance with both stages on, and its bound is 20 dB higher.
  EXPECT_GT(LossDb(near_end, Engine(rate_hz_).Run(far_end, near_end, kEchoOnly), 4), 30);

  Engine engine(rate_hz_);
  EXPECT_GT(LossDb(near_end, engine.Run(far_end, near_end), 4), 50);
  EXPECT_EQ(engine.EchoFlag(), 1);
}

TEST_P(PreProcAtRate, CancelsTheEchoOfSpeechInARoom) {
  // At 8 kHz 100 ms lie halfway between two partitions. The delay steps once more after 4 s, which restarts the filter.
  const double settled_s = rate_hz_ == 8000 ? 8 : 4;
  // Six seconds are left to measure either way: the signal lasts 14 s at 8 kHz and 10 s at the
  // other rates.
  const Pcm far_end = Speech(rate_hz_, settled_s + 6);
  const Pcm near_end = HeardInRoom(far_end);
  EXPECT_GT(LossDb(near_end, Engine(rate_hz_).Run(far_end, near_end), settled_s), 35);
}

TEST_P(PreProcAtRate, KeepsTheNearTalkerInDoubleTalk) {
  const Pcm far_end = Speech(rate_hz_, 12);
  // The talker is silent for the first 6 s, in which the filter can settle on the echo alone. Only
  // the 6 s where both speak are measured.
  const Pcm talker = Concat(Silence(rate_hz_, 6), Speech(rate_hz_, 6, Talker::kPlayer));
  const Pcm out = Engine(rate_hz_).Run(far_end, Add(HeardInRoom(far_end), talker));
  // The reference is the talker, not the microphone. Echo that stays would raise the level, and a
  // talker taken for echo would lower it.
  EXPECT_NEAR(LossDb(talker, out, 6), 0, 3);

  // It is the talker that comes through, not the echo. The band filters turn phases, so the reference takes them too.
  const Pcm talker_alone = Engine(rate_hz_).Run({}, talker);
  EXPECT_GT(Correlation(Between(talker_alone, rate_hz_, 6), Between(out, rate_hz_, 6)), 0.9);
}

TEST_P(PreProcAtRate, TurnsSteadyNoiseDown) {
  const Pcm noise = WhiteNoise(rate_hz_, 6, 300);
  Engine engine(rate_hz_);
  // The tolerance bounds the suppression on both sides, so noise turned down too far fails as
  // well.
  EXPECT_NEAR(LossDb(noise, engine.Run(Silence(rate_hz_, 6), noise), 3), 20, 1);
  // A far end was buffered, but a silent one, so no echo may be reported.
  EXPECT_EQ(engine.EchoFlag(), 0);
}

TEST_P(PreProcAtRate, LagsByAFixedNumberOfSamples) {
  const Pcm speech = Speech(rate_hz_, 2);
  const auto block = static_cast<int16_t>(rate_hz_ / 100);
  Engine engine(rate_hz_);
  Pcm out(speech.size());
  // Goes around Run and its band filters, so the lag found is that of the full-band call itself.
  // Two seconds are exactly 200 blocks at each rate, so no short block is left at the end.
  for (size_t at = 0; at < speech.size(); at += block) {
    int count = 0;
    ASSERT_EQ(PreProc_ProcessFullBand(engine.get(), &speech[at], block, &out[at], &count, true, true), 0);
    ASSERT_EQ(count, block);
  }
  // In time, 96 samples are 12 ms at 8 kHz, while 144 at 16 kHz and 288 at 32 kHz are both 9 ms.
  EXPECT_EQ(FindLag(speech, out, 400), rate_hz_ == 8000 ? 96u : rate_hz_ == 16000 ? 144u : 288u);
}

TEST_P(PreProcAtRate, RecoversFromFullScaleAndFromDigitalSilence) {
  const Pcm abuse = Concat(Square(440, rate_hz_, 1), Silence(rate_hz_, 1));
  const Pcm far_end = Concat(Concat(abuse, Silence(rate_hz_, 0.5)), WhiteNoise(rate_hz_, 9));
  // The far end's square sounds from 0 to 1 s and the near end's from 0.5 to 1.5 s, so they
  // overlap for half a second. Noise plays from 2.5 s on, and by 10 s, where the measurement
  // starts, the near end holds nothing but its echo at half level.
  const Pcm near_end = Add(Concat(Silence(rate_hz_, 0.5), abuse), Scale(Delay(far_end, rate_hz_ / 10), 0.5));
  EXPECT_GT(LossDb(near_end, Engine(rate_hz_).Run(far_end, near_end), 10), 40);
}

TEST_P(PreProcAtRate, StartsAfreshWhateverItOrAnotherInstanceDidBefore) {
  const Pcm far_end = Speech(rate_hz_, 2);
  const Pcm near_end = HeardInRoom(far_end);
  const int other_hz = rate_hz_ == 8000 ? 32000 : 8000;
  const Pcm noise = WhiteNoise(other_hz, 1);
  const Pcm expected = Engine(rate_hz_).Run(far_end, near_end);

  Engine engine(other_hz);
  engine.Run(noise, noise);
  // The first round starts after a run at the other rate, the second after a run at the same rate
  // with the equaliser setting applied at its end. Init must wipe both. The other instance runs
  // between Init and Run, so any state that two instances shared would show.
  for (int round = 0; round < 2; ++round) {
    engine.Init(rate_hz_);
    Engine(other_hz).Run(noise, noise);
    EXPECT_TRUE(engine.Run(far_end, near_end) == expected) << round;
    PreProc_ApplyEqSetting(engine.get());
  }
}

TEST_P(PreProcAtRate, CutsTheTrebleOnRequestAt16kHzOnly) {
  // The upper tone lies at 3200, 6400 or 12800 Hz depending on the rate; at 32 kHz it falls in the
  // upper band.
  const Pcm burst = Concat(Silence(rate_hz_, 1), Add(Sine(500, rate_hz_, 0.2), Sine(rate_hz_ * 0.4, rate_hz_, 0.2)));
  Engine with_eq(rate_hz_);
  PreProc_ApplyEqSetting(with_eq.get());
  const Pcm cut = with_eq.Run({}, burst, kNoiseOnly);
  const Pcm flat = Engine(rate_hz_).Run({}, burst, kNoiseOnly);
  // Dividing by the run without the setting cancels whatever gain both runs have in common, and
  // leaves the equaliser's alone. A ratio of 0.42 is about 7.5 dB down.
  const auto ratio_at = [&](double hz) {
    return FitSine(Between(cut, rate_hz_, 1), hz, rate_hz_).amplitude /
           FitSine(Between(flat, rate_hz_, 1), hz, rate_hz_).amplitude;
  };
  EXPECT_NEAR(ratio_at(500), 1, 0.01);
  EXPECT_NEAR(ratio_at(rate_hz_ * 0.4), rate_hz_ == 16000 ? 0.42 : 1, 0.01);
}

TEST(PreProc, RefusesBadCallsAndKeepsWorking) {
  Engine engine(16000);
  PreProcState* const state = engine.get();
  const Pcm in = Counter(480);
  Pcm out(480);
  int count = 0;
  const auto full_band = [&](PreProcState* target, int16_t samples) {
    return PreProc_ProcessFullBand(target, in.data(), samples, out.data(), &count, false, false);
  };
  const int16_t* const in_bands[] = {in.data(), in.data()};
  int16_t* const out_bands[] = {out.data(), out.data()};

  EXPECT_EQ(PreProc_Create(nullptr), nullptr);
  // The three rates must agree and be supported. Both refusals have to leave the instance running
  // at 16 kHz, on which the rest of the test relies.
  EXPECT_EQ(PreProc_Init(state, 8000, 8000, 32000), kPreProcRateMismatch);
  EXPECT_EQ(PreProc_Init(state, 48000, 48000, 48000), kPreProcRateMismatch);
  EXPECT_EQ(PreProc_Init(nullptr, 8000, 8000, 8000), kPreProcNullPointer);
  // At 16 kHz a block is 160 samples. A wrong length and an empty one get different codes.
  EXPECT_EQ(PreProc_BufferFarend(state, in.data(), 100), kPreProcFailed);
  EXPECT_EQ(PreProc_BufferFarend(state, in.data(), 0), kPreProcBadLength);
  EXPECT_EQ(PreProc_BufferFarend(state, nullptr, 160), kPreProcNullPointer);
  EXPECT_EQ(full_band(nullptr, 0), kPreProcBadLength);
  EXPECT_EQ(full_band(nullptr, 160), kPreProcNullPointer);
  // One and a half blocks are refused, and so are three, whereas the two blocks at the end of the
  // test pass.
  EXPECT_EQ(full_band(state, 240), kPreProcBadLength);
  EXPECT_EQ(full_band(state, 480), kPreProcBadLength);
  EXPECT_EQ(PreProc_Process(state, in_bands, 3, 160, out_bands, true, true), kPreProcFailed);
  EXPECT_EQ(PreProc_Process(state, in_bands, 2, 161, out_bands, true, true), kPreProcFailed);
  EXPECT_EQ(PreProc_Process(state, in_bands, 2, -1, out_bands, true, true), kPreProcBadLength);
  EXPECT_EQ(PreProc_Process(state, in_bands, 1, 0, out_bands, true, true), kPreProcBadLength);
  // Nothing to clean is named before a missing engine, in either form, as for the full band.
  for (int bands : {1, 2}) {
    EXPECT_EQ(PreProc_Process(nullptr, in_bands, bands, 0, out_bands, true, true), kPreProcBadLength) << bands;
  }
  const int16_t* const half_in[] = {in.data(), nullptr};
  int16_t* const half_out[] = {out.data(), nullptr};
  const int16_t* const other_half_in[] = {nullptr, in.data()};
  int16_t* const other_half_out[] = {nullptr, out.data()};
  // The first element names the tuple type that the others convert to, so its null pointer needs a
  // cast. The rows with two bands leave out one of the four band pointers at a time.
  for (const auto& [bands, ins, outs] : {std::tuple{1, in_bands, static_cast<int16_t* const*>(nullptr)},
                                         {1, static_cast<const int16_t* const*>(nullptr), out_bands},
                                         {2, half_in, out_bands},
                                         {2, in_bands, half_out},
                                         {2, other_half_in, out_bands},
                                         {2, in_bands, other_half_out}}) {
    EXPECT_EQ(PreProc_Process(state, ins, bands, 80, outs, true, true), kPreProcNullPointer) << bands;
  }
  for (int16_t samples : {1, 160}) {
    EXPECT_EQ(PreProc_Process(nullptr, in_bands, 1, samples, out_bands, true, true), kPreProcNullPointer) << samples;
  }
  EXPECT_EQ(PreProc_ProcessFullBand(state, nullptr, 160, out.data(), &count, false, false), kPreProcNullPointer);
  EXPECT_EQ(PreProc_ProcessFullBand(state, in.data(), 160, nullptr, &count, false, false), kPreProcNullPointer);
  EXPECT_EQ(PreProc_ProcessFullBand(state, in.data(), 160, out.data(), nullptr, false, false), kPreProcNullPointer);
  int flag = -1;
  EXPECT_EQ(PreProc_GetEchoFlag(nullptr, &flag), kPreProcNullPointer);
  EXPECT_EQ(PreProc_GetEchoFlag(state, nullptr), kPreProcNullPointer);
  EXPECT_EQ(PreProc_ResetBlockCounter(nullptr), kPreProcNullPointer);
  EXPECT_EQ(PreProc_ResetBlockCounter(state), kPreProcOk);
  EXPECT_EQ(PreProc_Free(nullptr), kPreProcNullPointer);

  // Created but never given a rate. Here `count` only serves as the place for the creation's error
  // code.
  const FreedBy<PreProcState, PreProc_Free> uninitialised(PreProc_Create(&count));
  EXPECT_EQ(PreProc_BufferFarend(uninitialised.get(), in.data(), 160), kPreProcFailed);
  EXPECT_EQ(full_band(uninitialised.get(), 160), kPreProcBadRate);
  EXPECT_EQ(PreProc_Process(uninitialised.get(), in_bands, 1, 1, out_bands, true, true), kPreProcBadRate);
  // None of the refused calls wrote to `out`, which still holds the zeros it was made with.
  EXPECT_EQ(out, Pcm(480));

  EXPECT_EQ(full_band(state, 320), kPreProcOk);
  EXPECT_EQ(count, 320);
  // With both stages off, two blocks come out unchanged and without lag, and the 160 samples
  // behind them stay untouched.
  EXPECT_EQ(out, Concat(Counter(320), Pcm(160)));
}

}  // namespace
}  // namespace vozerididozirar
