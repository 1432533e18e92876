/*
 * Runs the plain reverb and a reference model side by side over the same 10 ms mono blocks at
 * three sample rates and demands equal samples. Both carry state from one block to the next, so
 * they must get the same blocks and the same settings in the same order. The test ends at the
 * first block that differs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "effects/effects.h"
#include "support/reverb_reference.h"
#include "support/signals.h"
#include "support/speech.h"

namespace test {
namespace {

TEST(PlainReverb, FollowsItsArithmeticToTheBit) {
  struct Setting {
    int block;
    float room, time_s, damping, bandwidth, dry_db, early_db, tail_db;
  };
  // The creation values first; then rooms and levels as a user would choose them, a dry level that removes the
  // direct sound, and a value of 0 after others.
  const Setting settings[] = {{60, 30, 2.5f, 0.3f, 0.8f, -3, -6, -4},
                              {160, 120, 1.5f, 0.7f, 0.2f, -95, 0, 3},
                              {260, 0.5f, 3, 0, 0.5f, 2, -20, -90}};
  for (const int rate_hz : {44100, 16000, 48000}) {
    SCOPED_TRACE(rate_hz);
    Pcm input = Concat(Speech(rate_hz, 2.5), Square(110, rate_hz, 0.3));
    input = Concat(input, Silence(rate_hz, 0.4));
    input = Concat(input, Scale(Speech(rate_hz, 1, Talker::kPlayer), 3));
    const std::unique_ptr<varadid::IReverb> reverb(varadid::CreateReverb());
    reverb->SetEnable(true);
    reference::Reverb expected(rate_hz);
    const size_t block = rate_hz / 100;
    for (size_t at = 0, n = 0; at + block <= input.size(); at += block, ++n) {
      // A setting takes hold just before the block of its number: 160 means 1.6 s into the 4.2 s
      // of input. Blocks 0 to 59 run without a SetParam call.
      for (const Setting& s : settings) {
        if (static_cast<size_t>(s.block) != n) continue;
        reverb->SetParam(s.room, s.time_s, s.damping, s.bandwidth, s.dry_db, s.early_db, s.tail_db);
        expected.SetParam(s.room, s.time_s, s.damping, s.bandwidth, s.dry_db, s.early_db, s.tail_db);
      }
      Pcm got(input.begin() + at, input.begin() + at + block);
      Pcm want = got;
      // Process works in place, so got is both input and result.
      ASSERT_EQ(reverb->Process(got.data(), static_cast<int>(block), rate_hz, 1, 16), static_cast<int>(block));
      expected.Process(want);
      ASSERT_EQ(got, want) << "block " << n;
    }
  }
}

}  // namespace
}  // namespace test
