#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/effects.h"
#include "support/compressor_reference.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

/// Loud speech, full-scale tones that start and stop, squares whose edges drive the side chain up (the low one past
/// four times full scale at 44100 and 48000 Hz), and quiet passages in which the gain recovers.
Pcm VariedInput(int rate_hz) {
  Pcm pcm = Scale(Speech(rate_hz, 2), 5);
  pcm = Concat(pcm, Sine(1000, rate_hz, 0.4, 32767));
  pcm = Concat(pcm, Silence(rate_hz, 0.3));
  pcm = Concat(pcm, Square(6000, rate_hz, 0.2));
  pcm = Concat(pcm, Square(200, rate_hz, 0.2));
  pcm = Concat(pcm, Sine(200, rate_hz, 0.4, 12000));
  return Concat(pcm, WhiteNoise(rate_hz, 0.4, 9000, 11));
}

TEST(Compressor, FollowsItsArithmeticToTheBit) {
  for (const auto& [rate_hz, channels] : {std::pair{44100, 2}, {48000, 1}, {32000, 1}, {16000, 1}, {8000, 2}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels");
    const Pcm mono = VariedInput(rate_hz);
    const Pcm input = channels == 1 ? mono : Interleave(mono, Delay(Scale(mono, 0.3), 100));
    std::vector<reference::Core> cores(channels, reference::Core(rate_hz));
    Pcm expected = input;
    for (size_t i = 0; i < expected.size(); ++i) {
      expected[i] = static_cast<int16_t>(std::clamp<int64_t>(cores[i % channels].Process(input[i]), -32768, 32767));
    }

    const std::unique_ptr<varadid::ICompressor> compressor(varadid::CreateCompressor());
    compressor->SetEnable(true);
    Pcm output = input;
    // 10 ms blocks, and one longer than the core works on at a time.
    const size_t block = static_cast<size_t>(rate_hz / 100) * channels;
    size_t at = 0;
    for (size_t n = 0; at + 13 * block <= output.size(); ++n) {
      const size_t blocks = n == 20 ? 12 : 1;
      compressor->Process(&output[at], static_cast<int>(blocks * block / channels), rate_hz, channels, 16);
      at += blocks * block;
    }
    output.resize(at);
    expected.resize(at);
    ASSERT_EQ(output, expected);
    EXPECT_NE(output, Pcm(input.begin(), input.begin() + at)) << "nothing was compressed";
  }
}

}  // namespace
}  // namespace test
