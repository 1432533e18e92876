/*
 * Turns a codebook path into NLSFs and NLSFs into prediction filters. Decoding sums the stage
 * vectors and spaces the result out; conversion takes cosines, builds two polynomials from
 * alternate ones, and combines them into coefficients. Those are then limited to 16 bits and, for
 * the filters of a frame, widened until the stability test passes.
 */
#include "codec/speech/common/nlsf.h"

#include <algorithm>
#include <numeric>

#include "codec/speech/common/arithmetic.h"
#include "codec/speech/common/lpc.h"
#include "codec/speech/common/vectors.h"

namespace varadid::speech {
namespace {

constexpr int kMaxSpacingRounds = 20;
constexpr int kMaxLimitingRounds = 10;
constexpr int kMaxStabilityRounds = 20;

using PolynomialQ20 = std::array<int32_t, kMaxLpcOrder / 2 + 1>;

/// The first half of the symmetric product of (1 - c/z + 1/z^2) over every second c.
PolynomialQ20 SpeechCodec_Nlsf2AFindPoly(const int32_t* cosines_q20, int half_order) {
  const auto times = [](int32_t a, int32_t b) { return RoundingShiftRight(int64_t{a} * b, 20); };
  PolynomialQ20 poly = {1 << 20, -cosines_q20[0]};
  for (int k = 1; k < half_order; ++k) {
    const int32_t cosine = cosines_q20[2 * k];
    // The product so far is symmetric about poly[k], so the term beyond the middle equals poly[k -
    // 1] and is counted twice. With two cosines c and d this yields 2 + cd.
    poly[k + 1] = WrappingAdd32(poly[k - 1] << 1, -times(cosine, poly[k]));
    // Runs downwards because each term needs the old values of the two below it.
    for (int n = k; n >= 2; --n) poly[n] = WrappingAdd32(poly[n], poly[n - 2], -times(cosine, poly[n - 1]));
    poly[1] -= cosine;
  }
  return poly;
}

/// Widens the filter just enough for its coefficients to fit 16 bits.
LpcQ12 FitInto16Bits(WideLpc lpc_q12, int order) {
  for (int round = 0; round < kMaxLimitingRounds; ++round) {
    const auto largest = std::ranges::max_element(lpc_q12.begin(), lpc_q12.begin() + order, {}, Magnitude32);
    // Beyond this limit the chirp's numerator would overflow.
    const int32_t magnitude = std::min(WrappingAbs32(*largest), 98369);
    if (magnitude <= kInt16Max) break;
    // The expander scales coefficient i by the chirp to the power i + 1.
    const int32_t power = Wrap32(largest - lpc_q12.begin()) + 1;
    // A first-order estimate of the chirp that brings the largest coefficient into range. For
    // 40000 at index 1 it is 65470 - 5919 = 59551, which leaves about 33027, so a second round
    // follows.
    SpeechCodec_BwExpander32(lpc_q12, order, 65470 - 16367 * (magnitude - kInt16Max) / ((magnitude * power) >> 2));
  }
  LpcQ12 fitted;
  // Saturation catches what the rounds have not brought into range.
  std::ranges::transform(lpc_q12, fitted.begin(), sat16);
  return fitted;
}

struct Gap {
  int index;  ///< Of the NLSF above it.
  int32_t slack_q15;
};

// There are order + 1 gaps, the first measured from 0 and the last up to 1.0. A negative slack
// means too narrow; among equals the lowest gap wins.
Gap TightestGap(std::span<const int32_t> nlsf_q15, const int32_t* min_spacings_q15) {
  const int order = Wrap32(nlsf_q15.size());
  Gap tightest = {0, nlsf_q15[0] - min_spacings_q15[0]};
  for (int i = 1; i <= order; ++i) {
    const int32_t slack = (i < order ? nlsf_q15[i] : kOneQ15) - nlsf_q15[i - 1] - min_spacings_q15[i];
    if (slack < tightest.slack_q15) tightest = {i, slack};
  }
  return tightest;
}

/// Opens a gap about its centre, which leaves room for all the gaps on either side.
void OpenGap(std::span<int32_t> nlsf_q15, const int32_t* min_spacings_q15, int gap) {
  const int order = Wrap32(nlsf_q15.size());
  const int32_t width = min_spacings_q15[gap];
  if (gap == 0) {
    nlsf_q15.front() = width;
  } else if (gap == order) {
    nlsf_q15.back() = kOneQ15 - width;
  } else {
    // The room that the gaps below and above need at their minimum. The spacings must sum to no
    // more than 1.0, or the clamp's bounds would cross.
    const int32_t below = std::accumulate(min_spacings_q15, min_spacings_q15 + gap, 0);
    const int32_t above = std::accumulate(min_spacings_q15 + gap + 1, min_spacings_q15 + order + 1, 0);
    const int32_t centre = rshr(nlsf_q15[gap - 1] + nlsf_q15[gap], 1);
    // With a width of 100, neighbours at 1000 and 1010 move to 955 and 1055. This can narrow the
    // adjoining gaps, which is why the caller measures again.
    nlsf_q15[gap - 1] = std::clamp(centre - width / 2, below, kOneQ15 - above - width);
    nlsf_q15[gap] = nlsf_q15[gap - 1] + width;
  }
}

/// Always works, but moves the NLSFs further than it has to.
void ForceSpacings(std::span<int32_t> nlsf_q15, const int32_t* min_spacings_q15) {
  const int order = Wrap32(nlsf_q15.size());
  SpeechEnc_SortIncreasing32(nlsf_q15);
  int32_t below = 0;
  // The upward pass may push the top NLSFs past 1.0; the downward pass brings them back and keeps
  // the gaps, provided the spacings fit between 0 and 1.0.
  for (int i = 0; i < order; ++i) below = nlsf_q15[i] = std::max(nlsf_q15[i], below + min_spacings_q15[i]);
  int32_t above = kOneQ15;
  for (int i = order - 1; i >= 0; --i) above = nlsf_q15[i] = std::min(nlsf_q15[i], above - min_spacings_q15[i + 1]);
}

}  // namespace

void SpeechCodec_NlsfStabilize(std::span<int32_t> nlsf_q15, const int32_t* min_spacings_q15) {
  for (int round = 0; round < kMaxSpacingRounds; ++round) {
    const Gap gap = TightestGap(nlsf_q15, min_spacings_q15);
    // NLSFs that already keep their distance come back unchanged.
    if (gap.slack_q15 >= 0) return;
    OpenGap(nlsf_q15, min_spacings_q15, gap.index);
  }
  ForceSpacings(nlsf_q15, min_spacings_q15);
}

Nlsfs SpeechCodec_NlsfMsvqDecode(const NlsfCodebook& codebook, const NlsfPath& path) {
  const int order = codebook.order;
  Nlsfs nlsf_q15{};
  for (size_t stage = 0; stage < codebook.stages.size(); ++stage) {
    // Vectors lie end to end, so each index must be below its stage's size.
    const int16_t* vector = codebook.stages[stage].vectorsQ15 + path[stage] * order;
    for (int i = 0; i < order; ++i) nlsf_q15[i] += vector[i];
  }
  SpeechCodec_NlsfStabilize(std::span(nlsf_q15).first(order), codebook.minSpacingsQ15);
  return nlsf_q15;
}

// Factor 0 gives the first set and 4 the second. From 1000 to 2001, a factor of 1 gives 1000 +
// (1001 >> 2) = 1250.
Nlsfs SpeechEnc_InterpolateNlsf(const Nlsfs& from_q15, const Nlsfs& to_q15, int factor_q2) {
  Nlsfs between;
  for (int i = 0; i < kMaxLpcOrder; ++i) between[i] = from_q15[i] + (((to_q15[i] - from_q15[i]) * factor_q2) >> 2);
  return between;
}

LpcQ12 SpeechCodec_Nlsf2A(const Nlsfs& nlsf_q15, int order) {
  std::array<int32_t, kMaxLpcOrder> cosines_q20{};
  for (int i = 0; i < order; ++i) {
    // The upper bits pick a table step and the lower 8 interpolate to the next entry, so an NLSF
    // must lie from 0 to 32767. For example, 16500 is step 64 plus 116/256.
    const int step = nlsf_q15[i] >> 8;
    cosines_q20[i] = kCosineQ12[step] * 256 + (nlsf_q15[i] & 255) * (kCosineQ12[step + 1] - kCosineQ12[step]);
  }
  const PolynomialQ20 p = SpeechCodec_Nlsf2AFindPoly(&cosines_q20[0], order / 2);
  const PolynomialQ20 q = SpeechCodec_Nlsf2AFindPoly(&cosines_q20[1], order / 2);

  WideLpc lpc_q12{};
  for (int k = 0; k < order / 2; ++k) {
    // These sums and differences multiply in the factors (1 + 1/z) and (1 - 1/z) that the
    // polynomials lack.
    const int32_t symmetric = WrappingAdd32(p[k + 1], p[k]);
    const int32_t antisymmetric = WrappingSub32(q[k + 1], q[k]);
    // Eight of the nine bits take Q20 to Q12; the ninth halves the sum of the two polynomials.
    // Their symmetry supplies the mirrored coefficient below.
    lpc_q12[k] = -rshr(WrappingAdd32(symmetric, antisymmetric), 9);
    lpc_q12[order - k - 1] = rshr(WrappingSub32(antisymmetric, symmetric), 9);
  }
  return FitInto16Bits(lpc_q12, order);
}

LpcQ12 SpeechCodec_Nlsf2AStable(const Nlsfs& nlsf_q15, int order) {
  LpcQ12 lpc_q12 = SpeechCodec_Nlsf2A(nlsf_q15, order);
  for (int round = 0; round < kMaxStabilityRounds; ++round) {
    if (!SpeechCodec_LpcInversePredGain(lpc_q12, order).unstable) return lpc_q12;
    // The widening accumulates, as each round starts from the filter that the last one left.
    SpeechCodec_BwExpander(lpc_q12, order, RetryChirpQ16(round));
  }
  // An all-zero filter predicts nothing but is stable, so it is the last resort.
  return SpeechCodec_LpcInversePredGain(lpc_q12, order).unstable ? LpcQ12{} : lpc_q12;
}

void SetPredictionFilters(FrameParameters& frame, const Nlsfs& previous_q15, const Nlsfs& current_q15, int order) {
  frame.predCoefQ12.fill(SpeechCodec_Nlsf2AStable(current_q15, order));
  if (!frame.interpolated()) return;
  const Nlsfs first_half_q15 = SpeechEnc_InterpolateNlsf(previous_q15, current_q15, frame.nlsfInterpQ2);
  frame.predCoefQ12[0] = SpeechCodec_Nlsf2AStable(first_half_q15, order);
}

}  // namespace varadid::speech
