#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "preproc/echo_filter.h"
#include "support/echo_filter_reference.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

/// Noise that sits within `width_hz` of half the rate: a low-passed noise with every other sample turned over.
Pcm NoiseNearNyquist(int rate_hz, double seconds, double width_hz, double rms, uint64_t seed) {
  // A Hann window of L taps passes what lies within its main lobe, up to 2 * rate / L.
  std::vector<double> low_pass(static_cast<size_t>(2 * rate_hz / width_hz));
  for (size_t i = 0; i < low_pass.size(); ++i) {
    low_pass[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / static_cast<double>(low_pass.size()));
  }
  Pcm noise = WithRms(Convolve(WhiteNoise(rate_hz, seconds, 3000, seed), low_pass), rms);
  for (size_t i = 1; i < noise.size(); i += 2) noise[i] = ToSample(-noise[i]);
  return noise;
}

enum class FarEnd { kSpeech, kNoise, kNearNyquist };

TEST(EchoFilter, FollowsItsArithmeticWithinRounding) {
  for (const auto& [rate_hz, kind] : {std::pair{16000, FarEnd::kSpeech},
                                      {8000, FarEnd::kSpeech},
                                      {32000, FarEnd::kSpeech},
                                      {16000, FarEnd::kNoise},
                                      {16000, FarEnd::kNearNyquist}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, far "
                                    << (kind == FarEnd::kSpeech  ? "speech"
                                        : kind == FarEnd::kNoise ? "noise"
                                                                 : "noise near half the rate"));
    const int n = rate_hz == 32000 ? 128 : 64;
    const double seconds = rate_hz == 32000 || kind != FarEnd::kSpeech ? 2.5 : 4;
    // Far speech with its echo from a small room, then the near talker joins in, then noise comes from both ends.
    // Steady far noise keeps the filter learning without a pause, so that it may count as adapted from the earliest
    // partition on which it can. Speech and white noise put little of their power in the two highest bins; noise
    // within 200 Hz of half the rate puts nine tenths of it there, so that the echo the adapted filter learns from, and
    // the rates it learns at, are those at the top of the band.
    const Pcm far_end = kind == FarEnd::kSpeech  ? Add(Speech(rate_hz, seconds), WhiteNoise(rate_hz, seconds, 30, 5))
                        : kind == FarEnd::kNoise ? WhiteNoise(rate_hz, seconds, 2000, 5)
                                                 : NoiseNearNyquist(rate_hz, seconds, 200, 2000, 5);
    Pcm near_end = Add(Convolve(far_end, RoomResponse(rate_hz, 6, 0.6, 8)), WhiteNoise(rate_hz, seconds, 20, 6));
    const Pcm talker = Speech(rate_hz, seconds, Talker::kPlayer);
    for (size_t i = near_end.size() * 5 / 8; i < near_end.size() * 6 / 8; ++i) {
      near_end[i] = ToSample(near_end[i] + 0.5 * talker[i]);
    }

    vozerididozirar::PreEchoFilter filter;
    ASSERT_EQ(vozerididozirar::PreEchoFilter_Init(&filter, n, 6, rate_hz), 0);
    reference::Filter expected(n, rate_hz);
    Pcm cleaned(near_end.size()), want(near_end.size()), removed(n), want_removed(n);
    int largest = 0;
    double squares = 0;
    for (size_t at = 0; at + n <= near_end.size(); at += n) {
      vozerididozirar::PreEchoFilter_Process(&filter, &near_end[at], &far_end[at], &cleaned[at], removed.data());
      expected.Process(&near_end[at], &far_end[at], &want[at], want_removed.data());
      for (int i = 0; i < n; ++i) {
        const int difference = std::abs(cleaned[at + i] - want[at + i]);
        largest = std::max(largest, difference);
        squares += difference * difference;
        ASSERT_EQ(removed[i], ToSample(near_end[at + i] - cleaned[at + i]));
      }
    }
    // The transforms' sums are taken in another order than the direct ones, which moves the last bits of a float.
    // Truncated to 16 bits that shows as a difference of one now and then.
    EXPECT_LE(largest, 1);
    EXPECT_LT(std::sqrt(squares / near_end.size()), 0.08);
    // The filter did its work: the echo is well down before the near talker starts.
    const size_t talk = near_end.size() * 5 / 8;
    EXPECT_LT(GainDb(PcmView(near_end).subspan(talk / 2, talk / 2), PcmView(want).subspan(talk / 2, talk / 2)), -15);
  }
}

TEST(EchoFilter, CountsAFaultInItsWeightsUpToAResetAsItsArithmeticHasIt) {
  // A fault in memory sets one weight far too large, a little after the filter has learnt the echo, and it adds to the
  // near end instead of removing the echo: many times as much as the near end, which it learns away, or far beyond the
  // 16-bit range, which it cures with a reset. Its health check counts both just as the reference does.
  constexpr int kRateHz = 16000, kN = 64, kFaultAt = 300;
  const Pcm far_end = WhiteNoise(kRateHz, 3, 3000, 5);
  const Pcm near_end = Add(Convolve(far_end, RoomResponse(kRateHz, 6, 0.6, 8)), WhiteNoise(kRateHz, 3, 20, 6));
  for (float fault : {1e3f, 1e6f}) {
    SCOPED_TRACE(fault);
    vozerididozirar::PreEchoFilter filter;
    ASSERT_EQ(vozerididozirar::PreEchoFilter_Init(&filter, kN, 6, kRateHz), 0);
    reference::Filter expected(kN, kRateHz);
    Pcm cleaned(near_end.size()), want(near_end.size()), removed(kN), want_removed(kN);
    int largest = 0;
    for (size_t at = 0, n = 0; at + kN <= near_end.size(); at += kN, ++n) {
      if (n == kFaultAt) filter.learnt.weights[3][10] = fault, expected.SetWeight(3, 10, fault);
      vozerididozirar::PreEchoFilter_Process(&filter, &near_end[at], &far_end[at], &cleaned[at], removed.data());
      expected.Process(&near_end[at], &far_end[at], &want[at], want_removed.data());
      for (int i = 0; i < kN; ++i) largest = std::max(largest, std::abs(cleaned[at + i] - want[at + i]));
    }
    EXPECT_LE(largest, 1);
  }
}

}  // namespace
}  // namespace test
