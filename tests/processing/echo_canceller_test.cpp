#include "processing/echo/echo_canceller.h"

#include <utility>

#include "module_fixture.h"
#include "processing/echo/adaptive_filter.h"
#include "processing/echo/canceller_core.h"
#include "processing/echo/delay_monitor.h"
#include "processing/echo/fft128.h"
#include "processing/echo/stream_aligner.h"
#include "processing/echo_cancellation_impl.h"
#include "support/measures.h"
#include "support/speech.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kRateHz = 16000;
constexpr int kLag = 112;

class Canceller {
 public:
  explicit Canceller(int rate_hz = kRateHz, EchoCancellerConfig config = {}) : chunk_(rate_hz / 100) {
    EXPECT_EQ(EchoCanceller_Create(&instance_), 0);
    EXPECT_EQ(EchoCanceller_Init(instance_, rate_hz, 48000), 0);
    EXPECT_EQ(EchoCanceller_SetConfig(instance_, config), 0);
  }
  ~Canceller() { EchoCanceller_Free(instance_); }

  EchoCancellerInstance* get() const { return instance_; }

  Pcm Call(PcmView far_end, PcmView near_end, int reported_ms, int drift = 0) {
    const std::vector<float> render(far_end.begin(), far_end.end());
    std::vector<float> capture(near_end.begin(), near_end.end());
    for (size_t at = 0; at < capture.size(); at += chunk_) {
      float* band = &capture[at];
      EXPECT_EQ(EchoCanceller_BufferRender(instance_, &render[at], chunk_), 0);
      EXPECT_EQ(EchoCanceller_Process(instance_, &band, 1, &band, chunk_, reported_ms, drift), 0);
    }
    EXPECT_TRUE(std::ranges::all_of(capture, [](float sample) { return std::isfinite(sample); }));
    Pcm out(capture.size());
    std::ranges::transform(capture, out.begin(), ToSample);
    return out;
  }

  /// Three 16 kHz bands of a 48 kHz call, 10 ms at a time; gives them back with the echo taken out.
  std::array<std::vector<float>, 3> CallInBands(const std::vector<float>& render, std::array<Pcm, 3> near_end) {
    constexpr size_t kChunk = 160;
    std::array<std::vector<float>, 3> in, out;
    for (size_t band = 0; band < in.size(); ++band) {
      in[band].assign(near_end[band].begin(), near_end[band].end());
      out[band].resize(in[band].size());
    }
    for (size_t at = 0; at < in[0].size(); at += kChunk) {
      const float* near_bands[3];
      float* out_bands[3];
      for (size_t band = 0; band < in.size(); ++band) {
        near_bands[band] = &in[band][at];
        out_bands[band] = &out[band][at];
      }
      EXPECT_EQ(EchoCanceller_BufferRender(instance_, &render[at], kChunk), 0);
      EXPECT_EQ(EchoCanceller_Process(instance_, near_bands, 3, out_bands, kChunk, 40, 0), 0);
    }
    return out;
  }

 private:
  EchoCancellerInstance* instance_ = nullptr;
  const int chunk_;
};

Pcm EchoOf(PcmView far_end, int delay_ms, int rate_hz = kRateHz) {
  const Pcm echo = Convolve(Delay(far_end, rate_hz * delay_ms / 1000), RoomResponse(rate_hz, 25));
  return Add(echo, WhiteNoise(rate_hz, static_cast<double>(far_end.size()) / rate_hz, 3, 7));
}

/// Runs `scenario` with the kernels for a processor without SSE2.
Pcm Portably(const auto& scenario) {
  CpuFeatureProbe = kNoSimdFeatureProbe;
  Pcm out = scenario();
  CpuFeatureProbe = DetectCpuFeature;
  return out;
}

double GainFromDb(double from_s, PcmView echo, PcmView out) {
  return GainDb(Between(echo, kRateHz, from_s), Between(out, kRateHz, from_s));
}

TEST(EchoCanceller, ItsTransformMatchesTheDefinition) {
  const Pcm noise = WhiteNoise(128);
  echo_canceller::TimeBuffer a;
  std::ranges::copy(noise, a.begin());
  echo_canceller::EchoCanceller_ForwardFft128(a);
  const auto bins = Dft(std::vector<double>(noise.begin(), noise.end()));
  EXPECT_NEAR(a[0], bins[0].real(), 0.05);
  EXPECT_NEAR(a[1], bins[64].real(), 0.05);
  for (int k = 1; k < 64; ++k) EXPECT_NEAR(std::abs(std::complex<double>(a[2 * k], -a[2 * k + 1]) - bins[k]), 0, 0.05);
  echo_canceller::EchoCanceller_InverseFft128(a);
  for (int i = 0; i < 128; ++i) EXPECT_NEAR(a[i] / 64, noise[i], 0.01);
}

// By itself, as the suppressor could hide a dead filter.
TEST(EchoCanceller, TheLinearFilterAloneRemovesThirtyDb) {
  const Pcm far_end = WhiteNoise(kRateHz, 4), echo = EchoOf(far_end, 0);
  const std::vector<float> far_floats(far_end.begin(), far_end.end()), near_floats(echo.begin(), echo.end());
  echo_canceller::AdaptiveFilter filter(echo_canceller::SelectKernels());
  echo_canceller::TimeBuffer far_blocks{};
  Pcm residual;
  for (size_t at = 0; at < echo.size(); at += 64) {
    std::copy_n(&far_floats[at], 64, echo_framing::Advance(far_blocks));
    std::array<float, 64> error;
    filter.Cancel(echo_canceller::Transform(far_blocks), &near_floats[at],
                  {.step_size = 0.4F, .error_threshold = 1e-6F}, error.data());
    std::ranges::transform(error, std::back_inserter(residual), ToSample);
  }
  EXPECT_LT(GainDb(echo, Between(residual, kRateHz, 3.8)), -30);
}

TEST(EchoCanceller, RemovesSpeechEchoAndKeepsTheNearTalkerInDoubleTalk) {
  for (const int rate_hz : {8000, 16000}) {
    SCOPED_TRACE(rate_hz);
    const Pcm far_end = Speech(rate_hz, 14), echo = EchoOf(far_end, 80, rate_hz);
    const Pcm talker = Concat(Silence(rate_hz, 9), Speech(rate_hz, 5, Talker::kPlayer));
    const Pcm out = Canceller(rate_hz).Call(far_end, Add(echo, talker), 80);
    // What remains is comfort noise at the level of the recording's own background.
    EXPECT_LT(GainDb(Between(echo, rate_hz, 5, 9), Between(out, rate_hz, 5, 9)), -20);
    EXPECT_NEAR(GainDb(Between(talker, rate_hz, 9), Between(out, rate_hz, 9)), 0, 6);
    EXPECT_GT(Correlation(Between(talker, rate_hz, 9), Between(out, rate_hz, 9).subspan(kLag)), 0.7);
  }
}

// A headset: the far end talks and the microphone hears none of it. The canceller must not claim an echo, or a caller
// that watches the flag would treat the near talker as echo. Once the echo comes, it is found.
TEST(EchoCanceller, ClaimsNoEchoUntilTheMicrophoneHearsTheFarEnd) {
  for (const int rate_hz : {8000, 16000}) {
    SCOPED_TRACE(rate_hz);
    const int chunk = rate_hz / 100;
    const Pcm far_end = Speech(rate_hz, 6), echo = EchoOf(far_end, 40, rate_hz);
    Canceller canceller(rate_hz);
    std::vector<float> render(far_end.begin(), far_end.end()), capture(echo.begin(), echo.end());
    std::fill_n(capture.begin(), capture.size() / 2, 0.0F);
    bool echo_found = false;
    for (size_t at = 0; at < capture.size(); at += chunk) {
      float* band = &capture[at];
      ASSERT_EQ(EchoCanceller_BufferRender(canceller.get(), &render[at], chunk), 0);
      ASSERT_EQ(EchoCanceller_Process(canceller.get(), &band, 1, &band, chunk, 40, 0), 0);
      int status = -1;
      ASSERT_EQ(EchoCanceller_GetEchoStatus(canceller.get(), &status), 0);
      if (at < capture.size() / 2) {
        ASSERT_EQ(status, 0) << at;
      }
      echo_found = echo_found || status == 1;
    }
    EXPECT_TRUE(echo_found);
  }
}

// Where the echo is taken out, the line is not left dead: once the first four seconds have taught the canceller the
// room's own background, comfort noise at that level fills what it takes out.
TEST(EchoCanceller, FillsWhatItTakesOutWithTheRoomsOwnBackground) {
  const Pcm far_end = Speech(kRateHz, 7), background = WhiteNoise(kRateHz, 7, 30, 9);
  const Pcm echo = Convolve(Delay(far_end, kRateHz * 40 / 1000), RoomResponse(kRateHz, 25));
  const Pcm out = Canceller().Call(far_end, Add(echo, background), 40);
  // What is left of the echo while the far end talks adds up to about 4 dB.
  const double level_db = GainDb(Between(background, kRateHz, 5), Between(out, kRateHz, 5));
  EXPECT_GT(level_db, -2);
  EXPECT_LT(level_db, 5);
}

TEST(EchoCanceller, LogsWhereTheEchoLies) {
  const Pcm far_end = Speech(kRateHz, 11);
  constexpr int kBlockMs = 4;
  for (const int delay_ms : {40, 80, 120}) {
    Canceller canceller(kRateHz, {.delay_logging = 1});
    canceller.Call(far_end, Scale(Delay(far_end, kRateHz * delay_ms / 1000), 0.5), 80);
    int median_ms = 0, spread_ms = 0;
    float poor = 0;
    EXPECT_EQ(EchoCanceller_GetDelayMetrics(canceller.get(), &median_ms, &spread_ms, &poor), 0);
    // The log counts from the block that leaves the far queue.
    const int queued_ms = EchoCanceller_CoreHandle(canceller.get())->far_queue.blocks() * kBlockMs;
    EXPECT_NEAR(queued_ms + median_ms, delay_ms, 2 * kBlockMs);
    EXPECT_EQ(poor > 0.5F, delay_ms != 80) << "only the reported delay puts the echo inside the filter";
  }
}

TEST(EchoCanceller, AnExactCopyOfTheFarEndGivesSilenceAndNoNan) {
  const Pcm far_end = WhiteNoise(kRateHz, 3);
  // 32 ms is a whole number of blocks, so the near spectrum is exactly a multiple of a far one.
  const auto call = [&] { return Canceller().Call(far_end, Scale(Delay(far_end, 512), 3), 30); };
  EXPECT_LT(Rms(Between(call(), kRateHz, 2)), 600);
  EXPECT_LT(Rms(Between(Portably(call), kRateHz, 2)), 600);
}

TEST(EchoCanceller, BothKernelSetsGiveTheSameSound) {
  const Pcm far_end = Speech(kRateHz, 4), near_end = Add(EchoOf(far_end, 40), Speech(kRateHz, 4, Talker::kPlayer));
  const auto call = [&] { return Canceller().Call(far_end, near_end, 40); };
  const Pcm portable = Portably(call), sse2 = call();
  EXPECT_NE(portable, sse2);
  EXPECT_GT(SnrDb(portable, sse2), 45);
}

TEST(EchoCanceller, CatchesUpWhenTheRenderSideHasRunAhead) {
  const Pcm far_end = WhiteNoise(kRateHz, 4), echo = EchoOf(far_end, 40);
  Canceller canceller;
  canceller.Call(Silence(kRateHz, 0.1), Silence(kRateHz, 0.1), 40);
  const float burst[160] = {};
  for (int i = 0; i < 20; ++i) EchoCanceller_BufferRender(canceller.get(), burst, 160);
  EXPECT_LT(GainFromDb(3, echo, canceller.Call(far_end, echo, 40)), -20);
}

TEST(EchoCanceller, FindsTheDelayItselfWhenToldNotToTrustTheReport) {
  const Pcm far_end = Speech(kRateHz, 12), echo = EchoOf(far_end, 250);
  Canceller canceller(kRateHz, {.delay_logging = 1});
  EchoCanceller_SetReportedDelay(EchoCanceller_CoreHandle(canceller.get()), 0);
  EXPECT_LT(GainFromDb(8, echo, canceller.Call(far_end, echo, 20)), -20);
}

TEST(EchoCanceller, MovesTheFarEndByTheEchoItFindsOnlyWhereTheQueueAllowsIt) {
  // Blocks of random spectra; the near end is the far end of some blocks before, a delay that jumps about. A move of
  // the far end lets the filter see later far blocks. A twin of the estimator, set up and reset alike, gives the
  // estimates against which the rule is checked.
  constexpr int kLookahead = 15, kPartitions = 16;
  echo_canceller::DelayMonitor monitor;
  monitor.Init(2);
  const ScopedDelayEstimatorFar far_twin(DelayEstimator_CreateFar(65, 125));
  const ScopedDelayEstimator twin(DelayEstimator_Create(far_twin.get(), 125));
  ASSERT_EQ(DelayEstimator_InitFar(far_twin.get()), 0);
  ASSERT_EQ(DelayEstimator_Init(twin.get()), 0);
  DelayEstimator_SetLookahead(twin.get(), kLookahead);
  DelayEstimator_SetAllowedOffset(twin.get(), kPartitions / 2);
  DelayEstimator_EnableRobustValidation(twin.get(), 1);

  Random random(3);
  std::vector<echo_canceller::Spectrum> far_blocks(8000);
  for (echo_canceller::Spectrum& block : far_blocks) {
    for (int bin = 0; bin < 65; ++bin) block.re[bin] = static_cast<float>(1000 * random.Gaussian());
    for (int bin = 1; bin < 64; ++bin) block.im[bin] = static_cast<float>(1000 * random.Gaussian());
  }
  const auto magnitudes = [](const echo_canceller::Spectrum& block) {
    std::array<float, 65> out;
    for (int bin = 0; bin < 65; ++bin) out[bin] = std::sqrt(block.power(bin));
    return out;
  };

  int previous_delay = -2, landing = 5, moves = 0, refused = 0;
  bool moved = false;
  float threshold = 0;
  size_t ahead = 0;  // How far the far end has been moved forwards.
  for (size_t block = 200; block < 7500; ++block) {
    SCOPED_TRACE(block);
    const int echo_delay = std::array{20, 10, 40, 5, 30}[block / 1500];
    const echo_canceller::Spectrum& far_end = far_blocks.at(block + ahead);
    const echo_canceller::Spectrum& near_end = far_blocks.at(block - echo_delay);
    monitor.AddBlock(far_end, near_end);
    ASSERT_EQ(DelayEstimator_AddFarSpectrumFloat(far_twin.get(), magnitudes(far_end).data(), 65), 0);
    DelayEstimator_ProcessFloat(twin.get(), magnitudes(near_end).data(), 65);

    // Now and then the queue holds too few blocks for a move forwards.
    const int spare_blocks = block / 40 % 3 == 0 ? 2 : static_cast<int>(block % 50);
    const int move = monitor.EchoCanceller_CorrectDelayFromSignal(spare_blocks);

    const int delay = DelayEstimator_LastDelay(twin.get());
    const float quality = DelayEstimator_LastDelayQuality(twin.get());
    int expected = 0;
    if (delay >= 0 && delay != previous_delay && quality > threshold) {
      const int partition = delay - DelayEstimator_GetLookahead(twin.get());
      if (partition <= 0 || partition > kPartitions / 4) {
        const int correction = landing - partition;
        landing = std::max(landing - 1, 1);
        if (correction > spare_blocks) {
          ++refused;
        } else {
          expected = correction;
          previous_delay = delay;
          moved = true;
        }
      }
    }
    if (moved) threshold = std::max(threshold, std::min(quality, 0.07F));
    ASSERT_EQ(move, expected);
    if (move != 0) {
      ++moves;
      monitor.FollowMove(move);
      DelayEstimator_SoftReset(twin.get(), move);
      DelayEstimator_SoftResetFar(far_twin.get(), move);
      ahead += move;
    }
  }
  EXPECT_GE(moves, 3);
  EXPECT_GT(refused, 0);
}

// The far queue holds some blocks beyond the one the filter is given, and the echo comes with that block. The
// canceller, finding the delay itself, moves the far end forwards to put the echo inside its filter, and then leaves it
// there (its estimate follows the move); it takes no more than leaves 10 ms of the far end queued (as a whole number of
// blocks). With blocks to spare it moves at once, as it does with a deep queue; with too few it waits and moves less.
TEST(EchoCanceller, MovesTheFarEndByTheEchoItFindsOnceAndKeepsTenMillisecondsQueued) {
  for (const int rate_hz : {8000, 16000}) {
    SCOPED_TRACE(rate_hz);
    const int cover_blocks = (rate_hz / 100 + 63) / 64;
    const auto blocks_read_in = [](size_t frame) { return static_cast<int>(80 * (frame + 1) / 64 - 80 * frame / 64); };
    const Pcm noise = WhiteNoise(rate_hz, 3, 3000, 5);
    const std::vector<float> signal(noise.begin(), noise.end());
    struct Move {
      size_t frame = 0;
      int blocks = 0;  ///< How far.
      int queued = 0;  ///< The blocks that were there to move over.
    };
    const auto moves_with = [&](int queued_blocks, size_t frames) {
      echo_canceller::Core core;
      core.Init(rate_hz);
      core.settings.reported_delay = false;
      core.settings.delay_logging = true;
      for (int block = 0; block < queued_blocks; ++block) core.far_queue.Write(std::span(&signal[block * 64], 64));
      core.far_queue.set_system_delay(1 << 20);
      std::array<float, 80> out{};
      float* out_band = out.data();
      std::vector<Move> moves;
      for (size_t frame = 0; frame < frames; ++frame) {
        core.far_queue.Write(std::span(&signal[64 * queued_blocks + 80 * frame], 80));
        const float* near_band = &signal[80 * frame];
        const int before = core.far_queue.blocks();
        core.ProcessFrame(&near_band, &out_band, 0, 0);
        const int moved = before - blocks_read_in(frame) - core.far_queue.blocks();
        if (moved != 0) moves.push_back({frame, moved, before});
      }
      return moves;
    };
    const std::vector<Move> unhindered = moves_with(40, 250);
    ASSERT_EQ(unhindered.size(), 1);
    ASSERT_GT(unhindered[0].blocks, 0);
    for (int queued = 2; queued < 12; ++queued) {
      SCOPED_TRACE(queued);
      // A short queue runs dry after the move and goes back; only the first move is of interest.
      const std::vector<Move> moves = moves_with(queued, 100);
      ASSERT_FALSE(moves.empty());
      const Move& move = moves[0];
      EXPECT_GE(move.queued - move.blocks, cover_blocks);
      if (queued + blocks_read_in(unhindered[0].frame) - unhindered[0].blocks >= cover_blocks) {
        EXPECT_EQ(move.frame, unhindered[0].frame);
        EXPECT_EQ(move.blocks, unhindered[0].blocks);
      } else {
        EXPECT_GT(move.frame, unhindered[0].frame);
        EXPECT_LT(move.blocks, unhindered[0].blocks);
      }
    }
  }
}

TEST(EchoCanceller, WithoutTheExtendedFilterItCancelsAndFollowsTheDrift) {
  const Pcm far_end = WhiteNoise(kRateHz, 4), echo = EchoOf(far_end, 100);
  Canceller canceller(kRateHz, {.drift_compensation = 1});
  EchoCancellerCore* core = EchoCanceller_CoreHandle(canceller.get());
  core->settings.extended_filter = false;
  // 12 in 480 samples of the device. The estimate is ready after 4.25 s.
  constexpr int kDrift = 12;
  EXPECT_LT(GainFromDb(3, echo, canceller.Call(far_end, echo, 100, kDrift)), -20);
  canceller.Call(Silence(kRateHz, 0.5), Silence(kRateHz, 0.5), 100, kDrift);

  const int queued = EchoCanceller_SystemDelay(core);
  const float render[160] = {};
  for (int i = 0; i < 10; ++i) EchoCanceller_BufferRender(canceller.get(), render, 160);
  EXPECT_NEAR(EchoCanceller_SystemDelay(core) - queued, 1600 * 480.0 / (480 + kDrift), 1);
}

// At 48 kHz there are three bands. With a silent far end there is nothing to suppress, and the two upper bands come out
// as they went in, a little late, each unchanged.
TEST(EchoCanceller, PassesBothUpperBandsUnchangedWhenThereIsNothingToSuppress) {
  constexpr int kBandRateHz = 16000;
  // The vector power makes 1 of a gain of 1; the portable one keeps it exact.
  CpuFeatureProbe = kNoSimdFeatureProbe;
  Canceller canceller(48000);
  CpuFeatureProbe = DetectCpuFeature;
  const std::array<Pcm, 3> noise = {Silence(kBandRateHz, 1), WhiteNoise(kBandRateHz, 1, 3000, 1),
                                    WhiteNoise(kBandRateHz, 1, 3000, 2)};
  std::array<std::vector<float>, 3> in;
  for (size_t band = 0; band < in.size(); ++band) in[band].assign(noise[band].begin(), noise[band].end());
  const auto out = canceller.CallInBands(std::vector<float>(in[0].size(), 0), noise);
  // After the first 20 ms, which the queues' start leaves ragged.
  const auto lag_of = [](const std::vector<float>& sent, const std::vector<float>& received) {
    for (size_t lag = 0; lag < 256; ++lag) {
      if (std::equal(sent.begin() + 320, sent.end() - lag, received.begin() + 320 + lag)) return static_cast<int>(lag);
    }
    return -1;
  };
  const int lag = lag_of(in[1], out[1]);
  EXPECT_GT(lag, 0);
  EXPECT_EQ(lag_of(in[2], out[2]), lag);
}

// Without the extended filter, the canceller waits for a steady reported delay and then for its far queue to hold
// three quarters of it, dropping what is more, and never more than 62 blocks. A delay that never settles is taken as
// it is after 50 blocks.
TEST(EchoCanceller, WithoutTheExtendedFilterItStartsWithThreeQuartersOfTheDelayQueued) {
  for (const int rate_hz : {8000, 16000}) {
    const int samples_per_ms = rate_hz / 1000, chunk = rate_hz / 100;
    for (const auto& [steady_ms, steady] : {std::pair{100, true}, {500, true}, {0, false}}) {
      SCOPED_TRACE(testing::Message() << rate_hz << " " << steady_ms);
      echo_canceller::Core core;
      core.Init(rate_hz);
      core.settings.extended_filter = false;
      echo_canceller::StreamAligner aligner(core, 48000);
      // The far end runs 800 ms ahead, more than any start needs.
      const std::vector<float> render(chunk, 100);
      for (int i = 0; i < 80; ++i) aligner.AddRender(render);
      int queued = 0, reading_ms = 0, calls = 0;
      for (; calls < 100; ++calls) {
        const int delay_ms = steady ? steady_ms : calls % 2 == 0 ? 60 : 140;
        aligner.AddRender(render);
        if (aligner.PrepareCapture(chunk, delay_ms, 0).cancel) break;
        queued = core.far_queue.blocks();
        // Each reading counts the 10 ms of its own chunk.
        reading_ms = delay_ms + 10;
      }
      const int start_samples = 3 * reading_ms * samples_per_ms / 4;
      EXPECT_EQ(queued, std::min(start_samples / (steady ? 64 : 80), 62));
      // A block of 8 kHz per call at either rate: six steady readings end the wait, or more than fifty of any kind, and
      // the call after them cancels.
      EXPECT_EQ(calls, steady ? 6 : 51);
    }
  }
}

// While the echo is taken out of all three bands of a 48 kHz call, comfort noise goes into the second band, which
// goes on like the top of the first, and none into the third.
TEST(EchoCanceller, PutsComfortNoiseIntoTheSecondBandOnly) {
  constexpr int kBandRateHz = 16000;
  constexpr double kBackgroundRms = 100;
  Canceller canceller(48000);
  const Pcm far_end = WhiteNoise(kBandRateHz, 6, 3000, 4);
  const Pcm echo = Convolve(Delay(far_end, kBandRateHz * 40 / 1000), RoomResponse(kBandRateHz, 25));
  // The same in both upper bands: the echo's, as the gains of the first band find it.
  const auto out = canceller.CallInBands(
      std::vector<float>(far_end.begin(), far_end.end()),
      {Add(echo, WhiteNoise(kBandRateHz, 6, kBackgroundRms, 5)), Scale(echo, 0.3), Scale(echo, 0.3)});
  const auto rms = [](std::span<const float> samples) {
    double sum = 0;
    for (const float sample : samples) sum += double{sample} * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
  };
  // After the first four seconds, which the noise floor takes to come up.
  const double second = rms(std::span(out[1]).subspan(5 * kBandRateHz));
  const double third = rms(std::span(out[2]).subspan(5 * kBandRateHz));
  // The lowest band's background is white, so its upper half is as loud as all of it: the second band gets 0.4 of it.
  EXPECT_NEAR(second, 0.4 * kBackgroundRms, 0.04 * kBackgroundRms);
  EXPECT_LT(third, 0.001 * second);
}

/// The far queue counted from outside: the system delay is the far samples fed less the captured ones matched against
/// them (80 a frame), less 64 for each block that a move drops and plus 64 for each that a move back repeats. Moves go
/// as far as the 250 blocks of the queue allow; a move that keeps the system delay changes only which block comes next.
struct FarCount {
  static constexpr int kBlock = 64;
  static constexpr int kCapacity = 250;
  int system_delay = 0;
  int blocks = 0;
  int pending = kBlock;  // Towards the next block, which overlaps the one before it by half; silence comes first.

  void Feed(int samples) {
    system_delay += samples;
    for (pending += samples; pending >= 2 * kBlock; pending -= kBlock) {
      if (blocks == kCapacity) Skip(1);  // A full queue drops its oldest.
      ++blocks;
    }
  }
  int Move(int count) {
    const int moved = std::clamp(count, blocks - kCapacity, blocks);
    blocks -= moved;
    return moved;
  }
  int Skip(int count) {
    const int moved = Move(count);
    system_delay -= moved * kBlock;
    return moved;
  }
};

// How far the far end is held back, chunk by chunk, against its rule: the part of the reported delay that the far
// queue does not hold, smoothed, and followed by the known delay only when it stays out of a dead band for long enough.
// The far end comes in bursts and the reported delay jumps, beyond its limits too. The system delay is counted from
// what the test feeds and takes, so a queue that miscounts fails here too.
TEST(EchoCanceller, HoldsTheFarEndBackByThePartOfTheReportedDelayThatItsQueueDoesNotHold) {
  struct Rule {
    double past, present;  ///< The smoothing.
    int low, high;         ///< The dead band, in samples.
    int back_blocks;       ///< How far the queue moves when it holds more than the delay.
  };
  for (const bool extended : {true, false}) {
    const Rule rule = extended ? Rule{0.95, 0.05, 128, 384, 2} : Rule{0.8, 0.2, 96, 224, 1};
    for (const int rate_hz : {8000, 16000}) {
      SCOPED_TRACE(testing::Message() << rate_hz << (extended ? " extended" : " normal"));
      const int rate_factor = std::min(rate_hz, 16000) / 8000;
      const int chunk = std::min(rate_hz, 16000) / 100;
      echo_canceller::Core core;
      core.Init(rate_hz);
      core.settings.extended_filter = extended;
      echo_canceller::StreamAligner aligner(core, 48000);

      FarCount far;
      int near = 0, applied = 0;  // Near samples short of a block; the core's own hold on the far end.
      std::optional<int> filtered;
      int known = 0, change_time = 0, last_difference = 0;
      bool started = false;
      const std::vector<float> render(chunk, 100);
      std::array<float, 160> low{}, high{};
      const float* near_bands[] = {low.data(), high.data()};
      float* out_bands[] = {low.data(), high.data()};
      for (int call = 0; call < 1050; ++call) {
        SCOPED_TRACE(call);
        const int reported_ms = std::array{60, 200, 30, 800, 10, 900, 120}[call / 150];
        // Now and then the render side runs ahead by 50 ms, and later makes up for it.
        const int render_chunks = call % 37 == 5 ? 6 : call % 37 >= 20 && call % 37 < 25 ? 0 : 1;
        const FarCount before_render = far;
        for (int i = 0; i < render_chunks; ++i) {
          aligner.AddRender(render);
          far.Feed(chunk);
        }
        const int delay_ms =
            extended ? (reported_ms >= 800 ? 50 : std::max(reported_ms, 20)) : std::min(reported_ms, 800) + 10;
        if (extended && !started) {
          // Half the delay, but at least 25 ms, is left in the queue at once.
          far.Skip((far.system_delay - std::max(delay_ms, 50) / 2 * 8 * rate_factor) / 64);
        }
        const echo_canceller::StreamAligner::Decision decision = aligner.PrepareCapture(chunk, reported_ms, 0);
        ASSERT_FALSE(decision.drift_refused);
        if (decision.cancel && !extended && !started) {
          // The wait for a settled delay ended a call ago, leaving three quarters of it in the queue.
          far = before_render;
          far.Skip(far.blocks - 3 * (delay_ms * 8 * rate_factor) / (4 * 64));
          far.Feed(render_chunks * chunk);
        }
        started = started || decision.cancel;
        if (decision.cancel) {
          int x = (delay_ms + 10) * 8 * rate_factor - far.system_delay;
          if (x < 64) x += 64 * far.Skip(rule.back_blocks);
          filtered = std::max(0, static_cast<int>(filtered   ? rule.past * *filtered + rule.present * x
                                                  : extended ? 0.5 * x
                                                             : rule.present * x));
          const int difference = *filtered - known;
          const bool outside = (difference > rule.high && last_difference >= rule.low) ||
                               (difference < rule.low && known > 0 && last_difference <= rule.high);
          change_time = outside ? change_time + 1 : 0;
          last_difference = difference;
          if (change_time > 25) known = std::max(*filtered - (rule.low + rule.high) / 2, 0);
          for (int offset = 0; offset < chunk; offset += 80) {
            core.ProcessFrame(near_bands, out_bands, offset, aligner.known_delay());
            // A far end that has fallen behind repeats 10 ms; the core follows the known delay by whole blocks; each
            // block of near samples takes one far block; the frame is matched.
            if (far.system_delay < 80) far.Skip(-(rate_factor + 1));
            applied -= 64 * far.Move((applied - aligner.known_delay() - 32) / 64);
            for (near += 80; near >= 64; near -= 64) far.Move(1);
            far.system_delay -= 80;
          }
        }
        // The end of the wait shows only in the next call.
        if (started) {
          ASSERT_EQ(core.far_queue.system_delay(), far.system_delay);
        }
        ASSERT_EQ(aligner.known_delay(), known);
      }
      EXPECT_GT(known, 0);
    }
  }
}

// A render side that runs far ahead fills the far queue: each block it then pushes out, and each move that goes only
// as far as the queue allows, comes off the system delay by what was actually dropped, counted as above.
TEST(EchoCanceller, AFullFarQueueCountsOnlyTheBlocksItDropped) {
  echo_canceller::Core core;
  core.Init(16000);
  FarCount far;
  const std::vector<float> render(160, 100);
  for (int chunk = 0; chunk < 120; ++chunk) {  // 300 blocks: the last 50 push out the oldest.
    core.far_queue.Write(render);
    far.Feed(160);
    ASSERT_EQ(core.far_queue.blocks(), far.blocks) << chunk;
    ASSERT_EQ(core.far_queue.system_delay(), far.system_delay) << chunk;
  }
  ASSERT_EQ(far.blocks, FarCount::kCapacity);
  for (const int count : {-3, 40, -20, 1000, -1000}) {
    EXPECT_EQ(core.far_queue.Skip(count), far.Skip(count)) << count;
    EXPECT_EQ(core.far_queue.blocks(), far.blocks) << count;
    EXPECT_EQ(core.far_queue.system_delay(), far.system_delay) << count;
  }
}

TEST(EchoCanceller, HoldsTheFarEndBackByTheKnownDelayToTheNearestBlockOnce) {
  // Blocks of 64 samples; a half block rounds up.
  for (const auto& [known_delay, blocks] :
       {std::pair{31, 0}, {32, 1}, {95, 1}, {96, 2}, {100, 2}, {159, 2}, {160, 3}}) {
    SCOPED_TRACE(known_delay);
    const auto far_blocks_after = [](int delay, int frames) {
      echo_canceller::Core core;
      core.Init(8000);
      const std::vector<float> render(50 * 64, 100);
      core.far_queue.Write(render);
      std::array<float, 80> near_end{}, out{};
      float* near_band = near_end.data();
      float* out_band = out.data();
      for (int frame = 0; frame < frames; ++frame) core.ProcessFrame(&near_band, &out_band, 0, delay);
      return core.far_queue.blocks();
    };
    EXPECT_EQ(far_blocks_after(known_delay, 1) - far_blocks_after(0, 1), blocks);
    EXPECT_EQ(far_blocks_after(known_delay, 4) - far_blocks_after(0, 4), blocks) << "held back once, not each frame";
  }
}

// When the capture side runs ahead of the render side, the far end goes back far enough to cover the 10 ms it lacks:
// a whole number of blocks at the rate of the lowest band. The same holds when the canceller finds the delay itself
// and its far queue has run shorter than that.
TEST(EchoCanceller, GoesBackOverTenMillisecondsOfTheFarEndWhenItRunsShort) {
  for (const int rate_hz : {8000, 16000, 32000}) {
    SCOPED_TRACE(rate_hz);
    const int band_samples_per_10ms = std::min(rate_hz, 16000) / 100;
    const int cover_blocks = (band_samples_per_10ms + 63) / 64;
    const auto far_blocks_after_a_frame = [&](int queued_blocks, int system_delay, bool reported_delay) {
      echo_canceller::Core core;
      core.Init(rate_hz);
      core.settings.reported_delay = reported_delay;
      const std::vector<float> block(64, 100);
      for (int i = 0; i < queued_blocks; ++i) core.far_queue.Write(block);
      core.far_queue.set_system_delay(system_delay);
      std::array<float, 80> near_low{}, near_high{}, out_low{}, out_high{};
      const float* near_bands[] = {near_low.data(), near_high.data()};
      float* out_bands[] = {out_low.data(), out_high.data()};
      core.ProcessFrame(near_bands, out_bands, 0, 0);
      return core.far_queue.blocks();
    };
    // The frame's one block reads one of them.
    for (const bool reported_delay : {true, false}) {
      SCOPED_TRACE(reported_delay);
      EXPECT_EQ(far_blocks_after_a_frame(20, 79, reported_delay), 20 + cover_blocks - 1);
      EXPECT_EQ(far_blocks_after_a_frame(20, 80, reported_delay), 20 - 1);
    }
    for (int queued = 1; queued <= cover_blocks; ++queued) {
      SCOPED_TRACE(queued);
      const int found_itself = queued < cover_blocks ? queued + cover_blocks : queued;
      EXPECT_EQ(far_blocks_after_a_frame(queued, 1000, false), found_itself - 1);
      EXPECT_EQ(far_blocks_after_a_frame(queued, 1000, true), queued - 1) << "the reported delay keeps it where it is";
    }
  }
}

TEST(EchoCanceller, MeasuresTheEchoLosses) {
  const Pcm far_end = Speech(kRateHz, 12), echo = Scale(EchoOf(far_end, 40), 0.5);
  Canceller canceller(kRateHz, {.metrics = 1});
  EchoQualityMetrics metrics;
  ASSERT_EQ(EchoCanceller_GetMetrics(canceller.get(), &metrics), 0);
  EXPECT_EQ(metrics.echo_return_loss.average, -100);

  canceller.Call(far_end, echo, 40);
  ASSERT_EQ(EchoCanceller_GetMetrics(canceller.get(), &metrics), 0);
  EXPECT_NEAR(metrics.echo_return_loss.average, -GainDb(far_end, echo), 2);
  EXPECT_GT(metrics.non_linear_input_loss.average, 20);
  EXPECT_GT(metrics.echo_return_loss_enhancement.average, 20);
}

// Until the first far end arrives there is nothing to cancel: every band goes out as it came in.
TEST(EchoCanceller, PassesTheCaptureOnUntilTheFarEndArrives) {
  Canceller canceller(32000);
  const Pcm low = WhiteNoise(16000, 0.1, 1000, 1), high = WhiteNoise(16000, 0.1, 1000, 2);
  const std::vector<float> low_in(low.begin(), low.end()), high_in(high.begin(), high.end());
  std::vector<float> low_out(low_in.size()), high_out(high_in.size());
  for (size_t at = 0; at < low_in.size(); at += 160) {
    const float* near_bands[] = {&low_in[at], &high_in[at]};
    float* out_bands[] = {&low_out[at], &high_out[at]};
    ASSERT_EQ(EchoCanceller_Process(canceller.get(), near_bands, 2, out_bands, 160, 40, 0), 0);
  }
  EXPECT_EQ(low_out, low_in);
  EXPECT_EQ(high_out, high_in);
}

TEST(EchoCanceller, SaysWhatIsWrongWithACall) {
  Canceller canceller;
  float samples[160] = {};
  float* band = samples;
  const auto error_of = [&](int result) { return result == 0 ? 0 : EchoCanceller_LastError(canceller.get()); };
  EXPECT_EQ(error_of(EchoCanceller_BufferRender(canceller.get(), samples, 100)), kCoreBadParameter);
  EXPECT_EQ(error_of(EchoCanceller_BufferRender(canceller.get(), nullptr, 160)), kCoreNullPointer);
  EXPECT_EQ(error_of(EchoCanceller_Process(canceller.get(), &band, 1, &band, 160, -1, 0)), kCoreParameterWarning);
  EXPECT_EQ(error_of(EchoCanceller_Init(canceller.get(), 44100, 48000)), kCoreBadParameter);
}

TEST(EchoCanceller, ItsEntryPointsRefuseWhatTheyCannotDo) {
  float samples[160] = {};
  float* band = samples;
  int median = 0, spread = 0, status = 0;
  float poor = 0;
  EchoQualityMetrics metrics;
  // Without an instance there is no last error to keep.
  EXPECT_EQ(EchoCanceller_Create(nullptr), -1);
  EXPECT_EQ(EchoCanceller_Free(nullptr), -1);
  EXPECT_EQ(EchoCanceller_Init(nullptr, 16000, 48000), -1);
  EXPECT_EQ(EchoCanceller_SetConfig(nullptr, {}), -1);
  EXPECT_EQ(EchoCanceller_BufferRender(nullptr, samples, 160), -1);
  EXPECT_EQ(EchoCanceller_Process(nullptr, &band, 1, &band, 160, 50, 0), -1);
  EXPECT_EQ(EchoCanceller_GetEchoStatus(nullptr, &status), -1);
  EXPECT_EQ(EchoCanceller_GetMetrics(nullptr, &metrics), -1);
  EXPECT_EQ(EchoCanceller_GetDelayMetrics(nullptr, &median, &spread, &poor), -1);
  EXPECT_EQ(EchoCanceller_LastError(nullptr), -1);
  EXPECT_EQ(EchoCanceller_CoreHandle(nullptr), nullptr);

  EchoCancellerInstance* instance = nullptr;
  ASSERT_EQ(EchoCanceller_Create(&instance), 0);
  const auto fails_with = [&](int result, int32_t error) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(EchoCanceller_LastError(instance), error);
  };
  fails_with(EchoCanceller_BufferRender(instance, samples, 160), kCoreUninitialized);
  fails_with(EchoCanceller_Process(instance, &band, 1, &band, 160, 50, 0), kCoreUninitialized);
  fails_with(EchoCanceller_SetConfig(instance, {}), kCoreUninitialized);
  fails_with(EchoCanceller_GetEchoStatus(instance, &status), kCoreUninitialized);
  fails_with(EchoCanceller_GetMetrics(instance, &metrics), kCoreUninitialized);
  fails_with(EchoCanceller_GetDelayMetrics(instance, &median, &spread, &poor), kCoreUninitialized);
  for (const auto& [rate_hz, device_rate_hz] : {std::pair{44100, 48000}, {16000, 0}, {16000, 96001}}) {
    fails_with(EchoCanceller_Init(instance, rate_hz, device_rate_hz), kCoreBadParameter);
  }
  ASSERT_EQ(EchoCanceller_Init(instance, 16000, 1), 0);
  ASSERT_EQ(EchoCanceller_Init(instance, 16000, 96000), 0);
  fails_with(EchoCanceller_Process(instance, &band, 1, nullptr, 160, 50, 0), kCoreNullPointer);
  fails_with(EchoCanceller_Process(instance, &band, 1, &band, 100, 50, 0), kCoreBadParameter);
  fails_with(EchoCanceller_Process(instance, &band, 1, &band, 160, 801, 0), kCoreParameterWarning);
  for (const int16_t delay_ms : {0, 800})
    EXPECT_EQ(EchoCanceller_Process(instance, &band, 1, &band, 160, delay_ms, 0), 0);
  fails_with(EchoCanceller_GetEchoStatus(instance, nullptr), kCoreNullPointer);
  fails_with(EchoCanceller_GetMetrics(instance, nullptr), kCoreNullPointer);
  fails_with(EchoCanceller_GetDelayMetrics(instance, nullptr, &spread, &poor), kCoreNullPointer);
  fails_with(EchoCanceller_GetDelayMetrics(instance, &median, nullptr, &poor), kCoreNullPointer);
  fails_with(EchoCanceller_GetDelayMetrics(instance, &median, &spread, &poor), kCoreUnsupported);
  for (const EchoCancellerConfig bad : {EchoCancellerConfig{3, 0, 0, 0}, {1, 2, 0, 0}, {1, 0, 2, 0}, {1, 0, 0, 2}}) {
    fails_with(EchoCanceller_SetConfig(instance, bad), kCoreBadParameter);
  }
  EXPECT_EQ(EchoCanceller_Free(instance), 0);
}

TEST(EchoCanceller, ItsComponentCleansBothBandsButTheModuleNeverRunsIt) {
  constexpr int kFullRateHz = 32000;
  const Module module = NewModule();
  module->set_rate_hz(kFullRateHz);
  auto& component = dynamic_cast<EchoCancellationImpl&>(*module->GetEchoCancellation());
  ASSERT_EQ(component.SetEnabled(true), kProcOk);
  component.set_drift_compensation(true);
  component.set_metrics_collection(true);

  const Pcm far_end = WhiteNoise(kFullRateHz, 5), echo = Scale(Delay(far_end, 1280), 0.5);
  EXPECT_NEAR(GainDb(echo, Process(*module, echo, kFullRateHz, 1, far_end)), 0, 0.1);

  AudioBuffer render(320, 1, 320, 1, 320), capture(320, 1, 320, 1, 320);
  AudioFrame frame;
  for (size_t at = 0; at < echo.size(); at += 320) {
    for (const auto& [buffer, pcm] : {std::pair{&render, &far_end}, {&capture, &echo}}) {
      frame.Assign(&(*pcm)[at], 320, kFullRateHz, 1);
      buffer->LoadFrame(&frame);
      buffer->SplitBands();
    }
    module->set_capture_delay_ms(40);
    component.set_capture_drift_samples(0);
    ASSERT_EQ(component.ProcessRender(render), kProcOk);
    ASSERT_EQ(component.ProcessCapture(capture), kProcOk);
    capture.MergeBands();
    capture.StoreFrame(&frame, true);
  }
  EXPECT_LT(GainDb(echo, PcmView(frame.samples, 320)), -20);
  EXPECT_TRUE(component.capture_has_echo());
  EchoQualityMetrics metrics;
  EXPECT_EQ(component.ReadEchoMetrics(&metrics), kProcOk);
}

}  // namespace
}  // namespace vozerididozirar
