#include "signal/siglib_lpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/speech.h"

namespace vozerididozirar {
namespace {

using test::Pcm;
using testing::ElementsAre;

struct Predictor {
  std::vector<double> lpc = {1};
  std::vector<double> reflection;
};

Predictor ExactPredictor(const std::vector<int32_t>& r) {
  Predictor model;
  double error = r[0];
  for (size_t i = 1; i < r.size(); ++i) {
    model.lpc.push_back(0);
    const auto previous = model.lpc;
    double k = 0;
    for (size_t j = 0; j < i; ++j) k -= previous[j] * r[i - j] / error;
    for (size_t j = 1; j <= i; ++j) model.lpc[j] += k * previous[i - j];
    model.reflection.push_back(k);
    error *= 1 - k * k;
  }
  return model;
}

void ExpectNear(const Pcm& actual, const std::vector<double>& exact, int q, double tolerance) {
  for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(actual[i] / double(1 << q), exact[i], tolerance) << i;
}

/// The lags of 30 ms of speech, lifted by white noise of the given relative power.
std::vector<int32_t> Lags(const Pcm& speech, int frame, int order, double noise) {
  std::vector<int32_t> lags(order + 1);
  int scale = 0;
  EXPECT_EQ(SigLib_AutoCorrelate(&speech[240 * frame], 240, order, lags.data(), &scale), order + 1);
  lags[0] += static_cast<int32_t>(lags[0] * noise);
  return lags;
}

TEST(SigLibLpc, LevinsonMatchesDoublePrecisionOnSpeech) {
  const Pcm speech = test::Speech(8000, 2);
  for (int frame = 10; frame < 60; ++frame) {
    const auto lags = Lags(speech, frame, 20, 0.001);
    const Predictor exact = ExactPredictor(lags);
    Pcm lpc(21), reflection(20);
    ASSERT_EQ(SigLib_LevinsonRecursion(lags.data(), lpc.data(), reflection.data(), 20), 1);
    ExpectNear(lpc, exact.lpc, 12, 0.0005);
    ExpectNear(reflection, exact.reflection, 15, 0.0005);
  }
}

TEST(SigLibLpc, SchurAndTheConversionsAgreeWithTheExactModel) {
  const Pcm speech = test::Speech(8000, 2);
  for (int frame = 10; frame < 60; ++frame) {
    const auto lags = Lags(speech, frame, 10, 0.1);
    const Predictor exact = ExactPredictor(lags);
    Pcm lpc(11), reflection(10);
    SigLib_SchurReflection(lags.data(), 10, reflection.data());
    ExpectNear(reflection, exact.reflection, 15, 0.005);
    SigLib_ReflectionToLpc(reflection.data(), 10, lpc.data());
    ExpectNear(lpc, exact.lpc, 12, 0.005);
    SigLib_LpcToReflection(lpc.data(), 10, reflection.data());
    ExpectNear(reflection, exact.reflection, 15, 0.03);  // Each step down magnifies the truncation of Q12.
  }
}

TEST(SigLibLpc, UnstableModelsAreReported) {
  int16_t lpc[3];
  int16_t reflection[2];
  for (const std::vector<int32_t>& lags :
       {std::vector{1000, 1000, 1000}, {1000, -2000000000, 0}, {1000, 900, -900}, {0, 0, 0}}) {
    EXPECT_EQ(SigLib_LevinsonRecursion(lags.data(), lpc, reflection, 2), 0) << lags[1];
  }
  const int32_t unstable_at_two[] = {1024, 768, -1000};
  SigLib_SchurReflection(unstable_at_two, 2, reflection);
  EXPECT_THAT(reflection, ElementsAre(-24576, 0));
}

TEST(SigLibLpc, CorrelationsShiftEachProduct) {
  const int16_t x[] = {1, 2, 3, 4, 5};
  int32_t out[4];
  int scale = -1;
  EXPECT_EQ(SigLib_AutoCorrelate(x, 3, 4, out, &scale), -1);
  EXPECT_EQ(SigLib_AutoCorrelate(x, 3, -1, out, &scale), 4);
  EXPECT_THAT(out, ElementsAre(14, 8, 3, 0));
  EXPECT_EQ(scale, 0);
  SigLib_CrossCorrelation(out, x, x + 3, 2, 4, 1, -1);
  EXPECT_THAT(out, ElementsAre(7, 5, 4, 2));
}

}  // namespace
}  // namespace vozerididozirar
