#include <gtest/gtest.h>

#include <algorithm>

#include "preproc/noise_stage.h"
#include "support/measures.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace test;

constexpr int kRateHz = 16000;
constexpr int kFrame = kRateHz / 100;

// After the far end falls silent, the estimate of the echo that the filter left behind fades over many seconds and
// comes down through powers far below any sample's. All the while the near end's room noise must leave at the level it
// settled at: no share of the estimate may ever exceed the power that the near end holds.
TEST(ResidualEcho, LetsTheEchoOfAFarEndLongSilentFadeWithoutAStir) {
  constexpr int kSeconds = 40;
  const Pcm echo = Concat(Scale(Speech(kRateHz, 3), 0.5), Silence(kRateHz, kSeconds - 3));
  const Pcm near = Add(WhiteNoise(kRateHz, kSeconds, 300, 5), Scale(echo, 0.3));
  PreNsState* state = nullptr;
  ASSERT_EQ(PreNs_Create(&state), 0);
  const FreedBy<PreNsState, PreNs_Free> owner(state);
  ASSERT_EQ(PreNs_Init(state, kRateHz), 0);
  Pcm out(near.size());
  for (size_t at = 0; at + kFrame <= near.size(); at += kFrame) {
    ASSERT_EQ(PreNs_Process(state, &near[at], &echo[at], &out[at], kFrame), 0);
  }

  const double settled = Rms(Between(out, kRateHz, 5));
  EXPECT_GT(settled, 10);
  for (int second = 5; second < kSeconds; ++second) {
    const PcmView stretch = Between(out, kRateHz, second, second + 1);
    EXPECT_NEAR(Rms(stretch), settled, 0.05 * settled) << second << " s";
    EXPECT_LT(*std::ranges::max_element(stretch), 10 * settled) << second << " s";
  }
}

}  // namespace
}  // namespace vozerididozirar
