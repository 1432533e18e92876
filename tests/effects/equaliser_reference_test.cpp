#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/equalizer.h"
#include "support/equaliser_reference.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

/// Music-like: speech over a low tone, a bright chirp, and noise loud enough to clip when boosted.
Pcm VariedInput(int rate_hz) {
  Pcm pcm = Add(Speech(rate_hz, 2), Sine(70, rate_hz, 2, 4000));
  Pcm chirp(rate_hz);
  for (int i = 0; i < rate_hz; ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    chirp[i] = ToSample(8000 * std::sin(2 * std::numbers::pi * (50 + 0.2 * rate_hz * t) * t));
  }
  pcm = Concat(pcm, chirp);
  return Concat(pcm, WhiteNoise(rate_hz, 0.5, 12000, 7));
}

TEST(Equaliser, FollowsItsArithmeticToTheBit) {
  struct Case {
    int rate_hz, channels;
  };
  for (const Case c : {Case{44100, 2}, {48000, 1}, {22050, 1}, {11025, 2}, {32000, 1}, {8000, 8}}) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz, " << c.channels << " channels");
    const Pcm mono = VariedInput(c.rate_hz);
    // Every channel its own: later, fainter and turned over by turns.
    Pcm input(mono.size() * c.channels);
    for (int channel = 0; channel < c.channels; ++channel) {
      const Pcm own = Scale(Delay(mono, 31 * channel), channel % 2 == 0 ? 1.0 / (channel + 1) : -0.5);
      for (size_t i = 0; i < mono.size(); ++i) input[i * c.channels + channel] = own[i];
    }
    const std::unique_ptr<varadid::IEqualizer> equaliser(varadid::CreateEqualizer());
    reference::Equaliser expected;
    equaliser->SetEnable(true);
    const auto set = [&](int band, float db) {
      equaliser->SetBandGain(band, db);
      expected.SetBandGain(band, db);
    };
    const float gains_db[10] = {12, -12, 6, 0, -3, 9, -6, 3, 12, -9};
    const size_t block = static_cast<size_t>(c.rate_hz / 100) * c.channels;
    for (size_t at = 0, n = 0; at + block <= input.size(); at += block, ++n) {
      // The bands and the pre-amplifier change as a listener would turn them, some of them in the middle; a band
      // beyond the last is ignored.
      if (n % 30 == 0) set(static_cast<int>(n / 30 % 10), gains_db[n / 30 % 10]);
      if (n == 150) set(-1, 3);
      if (n == 260) set(-1, 12);
      if (n == 280) set(10, -12);
      Pcm got(input.begin() + at, input.begin() + at + block);
      Pcm want = got;
      equaliser->Process(got.data(), c.rate_hz / 100, c.rate_hz, c.channels, 16);
      expected.Process(want, c.rate_hz, c.channels);
      ASSERT_EQ(got, want) << "block " << n;
    }
  }
}

}  // namespace
}  // namespace test
