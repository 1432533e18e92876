#include <gtest/gtest.h>
#include <ravoaudio/audio_accelerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/signals.h"
#include "support/speech.h"
#include "support/time_compression_reference.h"

namespace test {
namespace {

reference::Result Compress(int rate_hz, int channels, const Pcm& in) {
  Pcm out(in.size());
  int32_t kept = -1;
  const int code = AccelerateSoundProcess(rate_hz, channels, in.data(), static_cast<int>(in.size()), out.data(), &kept);
  out.resize(std::max(kept, 0));
  return {code, out};
}

/// Speech with its pauses, a voiced hum, a whistle that sweeps, loud noise, a full-scale square and quiet hiss.
Pcm VariedInput(int rate_hz) {
  Pcm pcm = Speech(rate_hz, 3, Talker::kPlayer);
  Pcm hum(rate_hz);
  for (int i = 0; i < rate_hz; ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    const double f0 = 90 + 200 * t;
    hum[i] =
        ToSample(6000 * std::sin(2 * std::numbers::pi * f0 * t) + 3000 * std::sin(4 * std::numbers::pi * f0 * t + 0.5) +
                 1500 * std::sin(6 * std::numbers::pi * f0 * t));
  }
  pcm = Concat(pcm, hum);
  pcm = Concat(pcm, WhiteNoise(rate_hz, 0.5, 8000, 3));
  pcm = Concat(pcm, Square(170, rate_hz, 0.3));
  pcm = Concat(pcm, WhiteNoise(rate_hz, 0.5, 40, 4));
  return pcm;
}

TEST(TimeCompression, FollowsItsArithmeticToTheBit) {
  struct Case {
    int rate_hz, channels;
  };
  for (const Case c : {Case{8000, 1}, {16000, 1}, {32000, 1}, {48000, 1}, {44100, 1}, {16000, 2}, {48000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.channels << " channels");
    const Pcm mono = VariedInput(c.rate_hz);
    const Pcm input = c.channels == 1 ? mono : Interleave(mono, Delay(Scale(mono, -0.7), 13));
    // 30 ms blocks as frame players use, and blocks a little longer than the shortest the analysis takes.
    int counts[3] = {0, 0, 0};
    for (const int frames : {3 * c.rate_hz / 100, 239 * (c.rate_hz / 8000) + 7}) {
      const size_t block = static_cast<size_t>(frames) * c.channels;
      for (size_t at = 0; at + block <= input.size(); at += block) {
        const Pcm in(input.begin() + at, input.begin() + at + block);
        const reference::Result expected = reference::Compress(c.rate_hz, c.channels, in);
        ASSERT_EQ(Compress(c.rate_hz, c.channels, in), expected) << "block at " << at;
        ++counts[expected.code + 1];
      }
    }
    // Both outcomes occur often, or the comparison says little.
    EXPECT_GT(counts[1], 20);
    EXPECT_GT(counts[2], 20);
  }
}

}  // namespace
}  // namespace test
