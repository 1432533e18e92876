#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "effects/effects.h"
#include "support/preset_reverb_reference.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

TEST(PresetReverb, FollowsItsArithmeticToTheBit) {
  for (const auto& [rate_hz, channels] : {std::pair{44100, 2}, {48000, 1}, {16000, 2}, {32000, 1}}) {
    SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels");
    Pcm mono = Concat(Speech(rate_hz, 2), Square(220, rate_hz, 0.2));
    mono = Concat(mono, Concat(Silence(rate_hz, 0.3), Scale(Speech(rate_hz, 1.5, Talker::kPlayer), 4)));
    const Pcm input = channels == 1 ? mono : Interleave(mono, Delay(Scale(mono, -0.6), 50));
    const std::unique_ptr<varadid::IReverb> reverb(varadid::CreateReverbEx());
    reverb->SetEnable(true);
    reference::Reverb expected;
    const size_t block = static_cast<size_t>(rate_hz / 100) * channels;
    for (size_t at = 0, n = 0; at + 3 * block <= input.size(); ++n) {
      // A new preset's dry gain acts at once, its filters from the next reset on.
      if (n == 80) reverb->SetPreset(8), expected.SetPreset(8);
      if (n == 160) reverb->Reset(), expected.Reset();
      if (n == 240) reverb->SetPreset(2), expected.SetPreset(2);
      if (n == 300) reverb->Reset(), expected.Reset();
      // Now and then a block that is not a whole number of chunks: what is left over stays as it was.
      const size_t length = n % 7 == 3 ? 2 * block + block / 2 : block;
      Pcm got(input.begin() + at, input.begin() + at + length);
      Pcm want = got;
      ASSERT_EQ(reverb->Process(got.data(), static_cast<int>(length), rate_hz, channels, 16), 0);
      expected.Process(want, rate_hz, channels);
      ASSERT_EQ(got, want) << "block " << n;
      at += length;
    }
  }
}

}  // namespace
}  // namespace test
