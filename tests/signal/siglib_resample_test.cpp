#include "signal/resampler/siglib_resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/fixed_resamplers.h"
#include "support/measures.h"

namespace vozerididozirar {
namespace {

using test::Pcm;

struct Chain {
  ResampleChainSizes sizes;
  void (*reset)(int32_t*);
  void (*convert)(const int16_t*, int16_t*, int32_t*, int32_t*);
  test::Pcm (*reference)(test::PcmView);

  int in_hz() const { return 100 * sizes.in_samples; }
  int out_hz() const { return 100 * sizes.out_samples; }

  /// State and scratch have exactly their stated sizes, and start as rubbish.
  Pcm operator()(const Pcm& in) const {
    std::vector<int32_t> state(sizes.state_words, 0x5A5A5A5A);
    reset(state.data());
    Pcm out(in.size() / sizes.in_samples * sizes.out_samples);
    for (size_t frame = 0; frame < in.size() / sizes.in_samples; ++frame) {
      std::vector<int32_t> scratch(sizes.scratch_words, 0x5A5A5A5A);
      convert(&in[frame * sizes.in_samples], &out[frame * sizes.out_samples], state.data(), scratch.data());
    }
    return out;
  }
};

constexpr Chain kChains[] = {
    {kResample16To22, SigLib_ResetResample16To22, SigLib_Resample16To22, test::reference::Resample16To22},
    {kResample22To16, SigLib_ResetResample22To16, SigLib_Resample22To16, test::reference::Resample22To16},
    {kResample22To8, SigLib_ResetResample22To8, SigLib_Resample22To8, test::reference::Resample22To8},
    {kResample8To22, SigLib_ResetResample8To22, SigLib_Resample8To22, test::reference::Resample8To22},
    {kResample16To48, SigLib_ResetResample16To48, SigLib_Resample16To48, test::reference::Resample16To48},
    {kResample48To16, SigLib_ResetResample48To16, SigLib_Resample48To16, test::reference::Resample48To16},
    {kResample48To8, SigLib_ResetResample48To8, SigLib_Resample48To8, test::reference::Resample48To8},
    {kResample8To48, SigLib_ResetResample8To48, SigLib_Resample8To48, test::reference::Resample8To48},
};

TEST(ResampleChains, FollowTheirArithmeticToTheBit) {
  for (const Chain& chain : kChains) {
    const Pcm input = test::reference::VariedSignal(chain.in_hz());
    EXPECT_EQ(chain(input), chain.reference(input)) << chain.in_hz() << " to " << chain.out_hz();
  }
}

TEST(ResampleChains, KeepAToneCleanAndSilenceSilent) {
  for (const Chain& chain : kChains) {
    SCOPED_TRACE(testing::Message() << chain.in_hz() << " to " << chain.out_hz());
    const auto fit = test::FitSine(chain(test::Sine(1000, chain.in_hz())), 1000, chain.out_hz());
    EXPECT_NEAR(test::Db(fit.amplitude / 10000), 0, 0.05);
    EXPECT_GT(fit.snr_db, 75);
    EXPECT_EQ(test::Peak(test::Between(chain(test::Silence(chain.in_hz(), 0.1)), chain.out_hz(), 0.02)), 0);
  }
}

TEST(ResampleChains, FullScaleSquaresSaturateAndNeverFlipTheirSign) {
  for (const Chain& chain : kChains) {
    for (const int hz : {100, 500, 1000, 2000}) {
      const Pcm loud = chain(test::Square(hz, chain.in_hz(), 0.1));
      const Pcm expected = test::Scale(chain(test::Square(hz, chain.in_hz(), 0.1, 8192)), 4);
      const int error = test::Peak(test::Add(loud, test::Scale(expected, -1)));
      EXPECT_LT(error, 32) << chain.in_hz() << " to " << chain.out_hz() << ", " << hz << " Hz";
    }
  }
}

TEST(ResampleBy2, FollowsItsArithmeticToTheBit) {
  const Pcm input = test::reference::VariedSignal(16000);
  // In pieces of odd lengths too: the halving filter drops a last odd sample, so those are kept even here.
  for (const int piece : {160, 2, 1000}) {
    int32_t down_state[kResampleBy2StateWords] = {};
    int32_t up_state[kResampleBy2StateWords] = {};
    Pcm down(input.size() / 2), up(2 * input.size());
    for (size_t at = 0; at < input.size(); at += piece) {
      const int length = static_cast<int>(std::min<size_t>(piece, input.size() - at));
      SigLib_DownsampleBy2(&input[at], length, &down[at / 2], down_state);
      SigLib_UpsampleBy2(&input[at], length, &up[2 * at], up_state);
    }
    EXPECT_EQ(down, test::reference::DownsampleBy2(input)) << piece;
    EXPECT_EQ(up, test::reference::UpsampleBy2(input)) << piece;
  }
}

TEST(ResampleBy2, HalvingRejectsTheUpperBandAndBothSaturate) {
  const auto run = [](auto filter, const Pcm& in, size_t out_samples) {
    int32_t state[kResampleBy2StateWords] = {};
    Pcm out(out_samples);
    filter(in.data(), static_cast<int>(in.size()), out.data(), state);
    return out;
  };
  const Pcm high = test::Sine(6000, 16000);
  EXPECT_LT(test::GainDb(high, test::Between(run(SigLib_DownsampleBy2, high, 8000), 8000, 0.1)), -50);
  for (const auto& [filter, samples] : {std::pair{&SigLib_DownsampleBy2, 8000}, {&SigLib_UpsampleBy2, 32000}}) {
    const Pcm expected = test::Scale(run(filter, test::Square(500, 16000, 1, 8192), samples), 4);
    EXPECT_GT(test::SnrDb(expected, run(filter, test::Square(500, 16000), samples)), 80);
  }
}

}  // namespace
}  // namespace vozerididozirar
