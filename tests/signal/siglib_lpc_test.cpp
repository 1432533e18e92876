/*
 * Checks the routines that turn a signal into autocorrelation lags, lags into predictor and
 * reflection coefficients, and one kind of coefficient into the other. Speech lags are compared
 * with a double-precision Levinson recursion within tolerances, and the Schur recursion and both
 * conversions with wide-integer models to the bit, also on random input that no signal could
 * produce. LPC coefficients are in Q12 with a leading 4096, reflection coefficients in Q15. The
 * conversion to reflection coefficients rewrites its LPC input, so the tests copy that first.
 */
#include "signal/siglib_lpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "support/signals.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using test::Pcm;
using testing::ElementsAre;

// The leading 1 of lpc belongs to the model, so lpc is one entry longer than reflection.
struct Predictor {
  std::vector<double> lpc = {1};
  std::vector<double> reflection;
};

Predictor ExactPredictor(const std::vector<int32_t>& r) {
  Predictor model;
  // The prediction error starts as the energy; r[0] must not be zero, since each step divides by
  // the error.
  double error = r[0];
  for (size_t i = 1; i < r.size(); ++i) {
    model.lpc.push_back(0);
    // The copy is needed because the update reads the mirrored coefficient, which the same loop
    // may already have changed. It comes after the push so that the new last entry exists as 0 and
    // ends up as k.
    const auto previous = model.lpc;
    double k = 0;
    // For lags 1000 and 900 the first k is -0.9, and the error shrinks to 0.19 of the energy.
    for (size_t j = 0; j < i; ++j) k -= previous[j] * r[i - j] / error;
    for (size_t j = 1; j <= i; ++j) model.lpc[j] += k * previous[i - j];
    model.reflection.push_back(k);
    error *= 1 - k * k;
  }
  return model;
}

void ExpectNear(const Pcm& actual, const std::vector<double>& exact, int q, double tolerance) {
  // Runs over the exact values, so actual must be at least as long; with q of 12, 4096 reads as
  // 1.0.
  for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(actual[i] / double(1 << q), exact[i], tolerance) << i;
}

/// The lags of 30 ms of speech, lifted by white noise of the given relative power.
std::vector<int32_t> Lags(const Pcm& speech, int frame, int order, double noise) {
  std::vector<int32_t> lags(order + 1);
  int scale = 0;
  EXPECT_EQ(SigLib_AutoCorrelate(&speech[240 * frame], 240, order, lags.data(), &scale), order + 1);
  // White noise correlates with itself at lag 0 alone, so raising that one lag is enough. It also
  // keeps the recursion well away from a vanishing error.
  lags[0] += static_cast<int32_t>(lags[0] * noise);
  return lags;
}

TEST(SigLibLpc, LevinsonMatchesDoublePrecisionOnSpeech) {
  const Pcm speech = test::Speech(8000, 2);
  for (int frame = 10; frame < 60; ++frame) {
    const auto lags = Lags(speech, frame, 20, 0.001);
    const Predictor exact = ExactPredictor(lags);
    Pcm lpc(21), reflection(20);
    // 1 reports a stable model; the rejected lags in a later test give 0.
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
    // Overwrites both buffers, so it has to follow the comparisons above.
    SigLib_LpcToReflection(lpc.data(), 10, reflection.data());
    ExpectNear(reflection, exact.reflection, 15, 0.03);  // Each step down magnifies the truncation of Q12.
  }
}

/// Both conversions step by step, in wide integers stored to 16 bits.
Pcm ReflectionToLpcAsWritten(const Pcm& k) {
  Pcm a = {4096, static_cast<int16_t>(k[0] >> 3)};
  for (size_t m = 1; m < k.size(); ++m) {
    // A fresh array, because each new coefficient needs both a[i] and its mirror from the step
    // before.
    Pcm next(m + 2);
    next[0] = 4096;
    next[m + 1] = static_cast<int16_t>(k[m] >> 3);
    for (size_t i = 1; i <= m; ++i) next[i] = static_cast<int16_t>(a[i] + ((a[m + 1 - i] * k[m]) >> 15));
    a = next;
  }
  return a;
}

Pcm LpcToReflectionAsWritten(Pcm& a) {
  const int order = static_cast<int>(a.size()) - 1;
  Pcm k(order);
  // Q12 to Q15. The value must stay within 4095, as 4096 * 8 would wrap to -32768.
  k[order - 1] = static_cast<int16_t>(a[order] * 8);
  for (int m = order - 1; m >= 1; --m) {
    // One minus k squared in Q15. For k of 32767 the difference is 65534, which still shifts to 1,
    // so the division below has a non-zero divisor.
    const int64_t d = (1073741823 - int64_t{k[m]} * k[m]) >> 15;
    std::vector<int64_t> t(m + 1);
    for (int j = 1; j <= m; ++j) {
      // Both terms are in Q28 and wrap to 32 bits together; dividing by the Q15 divisor leaves
      // Q13. All of t is computed before a changes, since each entry also reads its mirror.
      t[j] = static_cast<int32_t>((int64_t{a[j]} << 16) - ((int64_t{k[m]} * a[m - j + 1]) << 1)) / d;
    }
    for (int j = 1; j < m; ++j) a[j] = static_cast<int16_t>(t[j] >> 1);
    // The clamp keeps the coefficient below one: 8191 * 4 is 32764. The entry goes to k alone, so
    // a[m] keeps its older value, which the comparison of lpc also covers.
    k[m - 1] = static_cast<int16_t>(std::clamp<int64_t>(t[m], -8191, 8191) * 4);
  }
  return k;
}

Pcm SchurAsWritten(const std::vector<int32_t>& r, int order) {
  // Counts the spare sign bits of the energy; all lags then share that shift, so their ratios
  // survive the cut to 16 bits.
  const int norm = r[0] == 0 ? 0 : std::countl_zero(static_cast<uint32_t>(r[0] < 0 ? ~r[0] : r[0])) - 1;
  std::vector<int64_t> p(order + 1), w(order + 1);
  for (int i = 0; i <= order; ++i)
    p[i] = w[i] = static_cast<int16_t>(static_cast<int32_t>(uint32_t(r[i]) << norm) >> 16);
  const auto add = [](int64_t a, int64_t b) { return std::clamp<int64_t>(a + b, -32768, 32767); };
  Pcm k(order, 0);
  for (int n = 1; n <= order; ++n) {
    // A correlation larger than the error means no stable model: the recursion stops and the
    // remaining coefficients stay 0.
    if (std::abs(p[1]) > p[0]) break;
    int64_t remainder = std::abs(p[1]), quotient = 0;
    for (int step = 0; step < 15; ++step) {
      remainder *= 2, quotient *= 2;
      // Fifteen rounds give a Q15 quotient; equal operands end at 32767, so one itself is not
      // reached.
      if (remainder >= p[0]) remainder -= p[0], quotient += 1;
    }
    const int64_t kn = p[1] > 0 ? -quotient : quotient;
    k[n - 1] = static_cast<int16_t>(kn);
    if (n == order) break;
    p[0] = add(p[0], (p[1] * kn + 16384) >> 15);
    for (int i = 1; i <= order - n; ++i) {
      const int64_t next = p[i + 1];
      // Uses w[i] before the next line changes it, while next holds the old p[i + 1] for both
      // updates.
      p[i] = add(next, (w[i] * kn + 16384) >> 15);
      w[i] = add(w[i], (next * kn + 16384) >> 15);
    }
  }
  return k;
}

TEST(SigLibLpc, ConversionsAndSchurFollowTheirArithmeticToTheBit) {
  const Pcm speech = test::Speech(8000, 2);
  for (int frame = 10; frame < 60; ++frame) {
    for (const int order : {2, 10, 14}) {
      // Filled with -1, so that an entry the routine fails to write stands out, such as the zeros
      // after an early stop.
      Pcm reflection(order, -1), lpc(order + 1, -1);
      const auto lags = Lags(speech, frame, order, 0.01);
      SigLib_SchurReflection(lags.data(), order, reflection.data());
      EXPECT_EQ(reflection, SchurAsWritten(lags, order)) << frame << " " << order;
      SigLib_ReflectionToLpc(reflection.data(), order, lpc.data());
      EXPECT_EQ(lpc, ReflectionToLpcAsWritten(reflection)) << frame << " " << order;

      Pcm expected_lpc = lpc;
      const Pcm expected_reflection = LpcToReflectionAsWritten(expected_lpc);
      std::fill(reflection.begin(), reflection.end(), -1);
      SigLib_LpcToReflection(lpc.data(), order, reflection.data());
      EXPECT_EQ(reflection, expected_reflection) << frame << " " << order;
      EXPECT_EQ(lpc, expected_lpc) << frame << " " << order;
    }
  }

  // Models that are no models: correlations that a signal cannot have, coefficients anywhere in their range.
  test::Random random(3);
  for (int round = 0; round < 300; ++round) {
    const int order = random.Between(1, 14);
    std::vector<int32_t> lags(order + 1);
    lags[0] = random.Between(1, INT32_MAX);
    for (int i = 1; i <= order; ++i) lags[i] = random.Between(-lags[0], lags[0]);
    // Puts the first coefficient at the edge of stability. For a first lag of 0x40000001 the
    // positive twin ties at 0x4000 and goes on, while the negative one rounds down to -0x4001 and
    // stops the recursion.
    if (round % 10 == 0) lags[1] = round % 20 == 0 ? lags[0] : -lags[0];
    Pcm reflection(order, -1);
    SigLib_SchurReflection(lags.data(), order, reflection.data());
    EXPECT_EQ(reflection, SchurAsWritten(lags, order)) << round;

    for (int16_t& k : reflection) k = static_cast<int16_t>(random.Between(INT16_MIN, INT16_MAX));
    Pcm lpc(order + 1, -1);
    SigLib_ReflectionToLpc(reflection.data(), order, lpc.data());
    EXPECT_EQ(lpc, ReflectionToLpcAsWritten(reflection)) << round;

    const int long_order = random.Between(1, 50);
    lpc.assign(long_order + 1, 4096);
    for (int j = 1; j < long_order; ++j) lpc[j] = static_cast<int16_t>(random.Between(INT16_MIN, INT16_MAX));
    // Larger values would wrap when multiplied by 8 for the first reflection coefficient.
    lpc[long_order] = static_cast<int16_t>(random.Between(-4095, 4095));
    Pcm expected_lpc = lpc;
    const Pcm expected_reflection = LpcToReflectionAsWritten(expected_lpc);
    reflection.assign(long_order, -1);
    SigLib_LpcToReflection(lpc.data(), long_order, reflection.data());
    EXPECT_EQ(reflection, expected_reflection) << round;
    EXPECT_EQ(lpc, expected_lpc) << round;
  }
}

TEST(SigLibLpc, UnstableModelsAreReported) {
  int16_t lpc[3];
  int16_t reflection[2];
  for (const std::vector<int32_t>& lags :
       {std::vector{1000, 1000, 1000}, {1000, -2000000000, 0}, {1000, 900, -900}, {0, 0, 0}}) {
    // A first correlation equal to the energy, one beyond it, a second coefficient of about 9 and
    // no energy at all must each be refused.
    EXPECT_EQ(SigLib_LevinsonRecursion(lags.data(), lpc, reflection, 2), 0) << lags[1];
  }
  const int32_t unstable_at_two[] = {1024, 768, -1000};
  SigLib_SchurReflection(unstable_at_two, 2, reflection);
  // The first coefficient is -768 / 1024, or -24576 in Q15. The error left is 448 against a
  // correlation of magnitude 1576, so the second stays 0.
  EXPECT_THAT(reflection, ElementsAre(-24576, 0));
}

TEST(SigLibLpc, CorrelationsShiftEachProduct) {
  const int16_t x[] = {1, 2, 3, 4, 5};
  int32_t out[4];
  int scale = -1;
  // An order above the length is refused, while -1 stands for the length itself and gives 3 + 1
  // lags, the last of them 0.
  EXPECT_EQ(SigLib_AutoCorrelate(x, 3, 4, out, &scale), -1);
  EXPECT_EQ(SigLib_AutoCorrelate(x, 3, -1, out, &scale), 4);
  EXPECT_THAT(out, ElementsAre(14, 8, 3, 0));
  EXPECT_EQ(scale, 0);
  std::fill_n(out, 4, -1);
  EXPECT_EQ(SigLib_AutoCorrelate(x, 3, 0, out, &scale), 1);
  EXPECT_THAT(out, ElementsAre(14, -1, -1, -1));
  EXPECT_EQ(SigLib_AutoCorrelate(x, 2, 2, out, &scale), 3);
  EXPECT_THAT(out, ElementsAre(5, 2, 0, -1));
  // The second block moves back one sample per lag, from x + 3 down to x. Products are shifted one
  // by one: lag 1 is (3 >> 1) + (8 >> 1), so 5.
  SigLib_CrossCorrelation(out, x, x + 3, 2, 4, 1, -1);
  EXPECT_THAT(out, ElementsAre(7, 5, 4, 2));
  std::fill_n(out, 4, -1);
  SigLib_CrossCorrelation(out, x, x + 3, 2, 3, 1, -1);
  // With an odd number of lags the fourth entry must stay untouched.
  EXPECT_THAT(out, ElementsAre(7, 5, 4, -1));
}

}  // namespace
}  // namespace vozerididozirar
