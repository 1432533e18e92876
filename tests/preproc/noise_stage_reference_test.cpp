/*
 * Runs the noise stage and a reference implementation side by side, frame by frame, over the same
 * synthetic signals and demands nearly identical samples. Both keep state between frames, so they
 * must get the same setup, equaliser and delay-change calls at the same points. Differences are
 * gathered over the whole run and checked against the limits at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "preproc/noise_stage.h"
#include "support/measures.h"
#include "support/noise_stage_reference.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace test {
namespace {

using vozerididozirar::PreNsState;

TEST(NoiseStage, FollowsItsArithmeticWithinRounding) {
  struct Case {
    int rate_hz;
    bool reference, equaliser;
    int rounds =
        1;  ///< Of the call, one after the other: the longer the call, the longer the spans searched for noise.
  };
  for (const Case c : {Case{16000, true, false},
                       {8000, true, false},
                       {32000, true, false},
                       {16000, true, true},
                       {16000, false, false},
                       {16000, true, false, 6}}) {
    SCOPED_TRACE(testing::Message() << c.rate_hz << " Hz" << (c.reference ? "" : ", no echo reference")
                                    << (c.equaliser ? ", equaliser" : "") << ", " << c.rounds << " rounds");
    const int frame = c.rate_hz / 100;
    // A quiet start, room noise, then near speech over a residual echo that comes and goes, and a loud burst.
    const Pcm speech = Speech(c.rate_hz, 2.5, Talker::kPlayer);
    Pcm first = Concat(Silence(c.rate_hz, 0.2),
                       Add(Concat(Silence(c.rate_hz, 0.8), speech), WhiteNoise(c.rate_hz, 3.3, 150, 21)));
    first = Concat(first, WhiteNoise(c.rate_hz, 0.3, 12000, 22));
    Pcm second = Scale(Speech(c.rate_hz, 3.8), 0.4);
    for (size_t i = 0; i < second.size(); ++i) {
      // Counts in half seconds: blocks 1, 4 and 7 of a round are zeroed, so the reference is
      // silent from 0.5 to 1 s, from 2 to 2.5 s and from 3.5 s to the end.
      if (i / (c.rate_hz / 2) % 3 == 1) second[i] = 0;
    }
    second.resize(first.size());
    const Pcm once_first = first, once_second = second;
    for (int round = 1; round < c.rounds; ++round) {
      first = Concat(first, once_first);
      second = Concat(second, once_second);
    }

    PreNsState* state = nullptr;
    ASSERT_EQ(vozerididozirar::PreNs_Create(&state), 0);
    // Takes ownership before the next assertion, which returns from the test on failure and would
    // otherwise leak the state.
    const vozerididozirar::FreedBy<PreNsState, vozerididozirar::PreNs_Free> owner(state);
    ASSERT_EQ(vozerididozirar::PreNs_Init(state, c.rate_hz), 0);
    reference::Stage expected(c.rate_hz);
    // The comma keeps both calls under the one condition, so neither side gets the equaliser
    // alone.
    if (c.equaliser) vozerididozirar::PreNs_EnableEq(state), expected.EnableEq();

    Pcm out(first.size()), want(first.size());
    int largest = 0, flags_differ = 0;
    double squares = 0;
    for (size_t at = 0, n = 0; at + frame <= first.size(); at += frame, ++n) {
      if (n == 150) vozerididozirar::PreNs_NotifyDelayChange(state), expected.NotifyDelayChange();
      if (c.reference) {
        ASSERT_EQ(vozerididozirar::PreNs_Process(state, &first[at], &second[at], &out[at], frame), 0);
        expected.Process(&first[at], &second[at], &want[at]);
        flags_differ += vozerididozirar::PreNs_EchoFlag(state) != (expected.echo_present() ? 1 : 0);
      } else {
        ASSERT_EQ(vozerididozirar::PreNs_ProcessNoReference(state, &first[at], &out[at], frame), 0);
        expected.Process(&first[at], nullptr, &want[at]);
      }
      for (int i = 0; i < frame; ++i) {
        const int difference = std::abs(out[at + i] - want[at + i]);
        largest = std::max(largest, difference);
        squares += difference * difference;
      }
    }
    EXPECT_EQ(flags_differ, 0);
    EXPECT_LE(largest, 1);
    // With no difference above 1, a root mean square below 0.04 allows fewer than 16 differing
    // samples in 10000, as 0.04 squared is 0.0016.
    EXPECT_LT(std::sqrt(squares / first.size()), 0.04);
    // Two silent outputs would agree as well, so the result must still carry a signal.
    EXPECT_GT(Rms(out), 100);
  }
}

}  // namespace
}  // namespace test
