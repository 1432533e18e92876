#include "codec/speech/encoder/shaping_analysis.h"

#include <algorithm>
#include <cstdlib>

#include "codec/speech/common/lpc.h"
#include "codec/speech/common/vectors.h"
#include "codec/speech/encoder/autocorrelation.h"

namespace varadid::speech {
namespace {

constexpr int32_t kUnityLogQ7 = 16 * 128;  // Of 1.0 in Q16.

/// A product of gains that has overflowed shows as negative.
int32_t MultiplyGains(int32_t a_q16, int32_t b_q16) {
  const int32_t product_q16 = mulww(a_q16, b_q16);
  return product_q16 < 0 ? kInt32Max : product_q16;
}

void SetQualities(const SpeechEncState& state, SpeechEncFrame& frame) {
  constexpr int32_t kDbPerBufferedMsQ16 = 3277;  // 0.05
  frame.currentSnrDbQ7 = state.targetSnrDbQ7 - mulwb(state.bufferedMs << 7, kDbPerBufferedMsQ16);
  if (state.speechActivityQ8 > kSpeechActivityHalfQ8) frame.currentSnrDbQ7 -= state.fecSnrCompQ8 >> 1;
  frame.inputQualityQ14 = (frame.inputQualityBandsQ15[0] + frame.inputQualityBandsQ15[1]) >> 2;
  frame.codingQualityQ14 = SpeechCodec_SigmoidQ15(rshr(frame.currentSnrDbQ7 - 18 * 128, 4)) >> 1;
}

/// How much the residual's level jumps from one 2 ms block to the next.
int32_t SparsenessQ15(const int16_t* residual, int rate_khz) {
  const int length = 2 * rate_khz;
  int32_t variation_q7 = 0;
  int32_t previous_log_q7 = 0;
  for (int block = 0; block < kFrameMs / 2; ++block) {
    const Energy energy = SpeechCodec_SumSqrShift(residual + block * length, length);
    const int32_t log_q7 = SpeechCodec_Lin2Log(energy.value + (length >> energy.shift));
    if (block > 0) variation_q7 += std::abs(log_q7 - previous_log_q7);
    previous_log_q7 = log_q7;
  }
  return SpeechCodec_SigmoidQ15(mulwb(variation_q7 - 5 * 128, 6554));
}

/// A sparse excitation is better off with a small offset.
void ClassifyExcitation(SpeechEncFrame& frame, const int16_t* residual, int rate_khz) {
  constexpr int32_t kSparseQ15 = 24704;  // 0.75
  const int32_t sparseness_q15 = frame.voiced() ? 0 : SparsenessQ15(residual, rate_khz);
  frame.sparsenessQ8 = sparseness_q15 >> 7;
  frame.quantOffsetType = frame.voiced() || sparseness_q15 >= kSparseQ15 ? 0 : 1;
}

/// The SNR for this frame: up to 4 dB less in a pause, more for a periodic or a sparse frame.
int32_t AdjustedSnrDbQ7(const SpeechEncState& state, const SpeechEncFrame& frame) {
  const int32_t inactivity_q8 = kOneQ8 - state.speechActivityQ8;
  const int32_t snr_db_q7 = mlawb(frame.currentSnrDbQ7, -16 * mulwb(inactivity_q8 << 8, inactivity_q8),
                                  mulwb(kOneQ14 + frame.inputQualityQ14, frame.codingQualityQ14));
  if (frame.voiced()) return snr_db_q7 + (state.ltpCorrQ15 >> 7);

  // In noisy input an unvoiced frame follows the target only in part: it moves by 6 dB - 0.4 SNR.
  const int32_t move_db_q9 = 3072 + mulwb(-104858, frame.currentSnrDbQ7);
  return mlawb(snr_db_q7, move_db_q9, kOneQ14 - frame.inputQualityQ14) + frame.sparsenessQ8 - kOneQ8 / 2;
}

/// What the four subframes' shaping filters have in common.
struct FilterDesign {
  FilterDesign(const SpeechEncState& state, const SpeechEncFrame& frame) : order(state.shapingLpcOrder) {
    // The peakier the spectrum, the more it is smoothed; at a low quality the two filters drift apart, which sharpens
    // the formants.
    const int32_t strength_q16 = mulwb(frame.predGainQ16, 66);
    const int32_t chirp_q16 = SpeechEnc_DivideVarQ(62259, mlaww(kOneQ16, strength_q16, strength_q16), 16);
    const int32_t spread_q16 = mulwb(kOneQ16 - 3 * frame.codingQualityQ14, 655);
    synthesis_chirp_q16 = chirp_q16 + spread_q16;
    analysis_chirp_q16 = ((chirp_q16 - spread_q16) << 14) / std::max(synthesis_chirp_q16 >> 2, 1);
    warping_q16 = state.warpingQ16 > 0 ? mlawb(state.warpingQ16, frame.codingQualityQ14, 2621) : 0;
  }

  int order;
  int32_t synthesis_chirp_q16;
  int32_t analysis_chirp_q16;  ///< On top of the other.
  int32_t warping_q16;
};

/// Folds the delay-free loop of a warped filter into its coefficients, so that it can run; returns the gain applied.
int32_t MakeMonic(WideLpc& filter_q24, int32_t warping_q16, int order) {
  for (int i = order - 1; i > 0; --i) filter_q24[i - 1] = mlawb(filter_q24[i - 1], filter_q24[i], -warping_q16);
  const int32_t gain_q16 =
      SpeechEnc_DivideVarQ(mlawb(kOneQ16, -warping_q16, warping_q16), mlawb(kOneQ24, filter_q24[0], warping_q16), 24);
  ScaleInPlace(filter_q24, gain_q16);
  return gain_q16;
}

void UndoMonic(WideLpc& filter_q24, int32_t gain_q16, int32_t warping_q16, int order) {
  for (int i = 1; i < order; ++i) filter_q24[i - 1] = mlawb(filter_q24[i - 1], filter_q24[i], warping_q16);
  ScaleInPlace(filter_q24, SpeechEnc_InverseVarQ(gain_q16, 32));
}

/// Makes both filters monic, and widens them together until their coefficients fit.
void SpeechEnc_LimitWarpedCoefficients(WideLpc& synthesis_q24, WideLpc& analysis_q24, int32_t warping_q16,
                                       int32_t limit_q24, int order) {
  int32_t synthesis_gain_q16 = MakeMonic(synthesis_q24, warping_q16, order);
  int32_t analysis_gain_q16 = MakeMonic(analysis_q24, warping_q16, order);
  const auto widen = [&](WideLpc& filter_q24, int32_t& gain_q16, int32_t chirp_q16) {
    UndoMonic(filter_q24, gain_q16, warping_q16, order);
    SpeechCodec_BwExpander32(filter_q24, order, chirp_q16);
    gain_q16 = MakeMonic(filter_q24, warping_q16, order);
  };

  for (int round = 0; round < 10; ++round) {
    int32_t largest = 0;
    int power = 1;
    for (int i = 0; i < order; ++i) {
      const int32_t magnitude = std::max(WrappingAbs32(synthesis_q24[i]), WrappingAbs32(analysis_q24[i]));
      if (magnitude <= largest) continue;
      largest = magnitude;
      power = i + 1;
    }
    if (largest <= limit_q24) return;

    const int32_t excess = mulwb(largest - limit_q24, 819 + 102 * round);
    const int32_t chirp_q16 = 64881 - SpeechEnc_DivideVarQ(excess, SaturatingMul32(largest, power), 22);
    widen(synthesis_q24, synthesis_gain_q16, chirp_q16);
    widen(analysis_q24, analysis_gain_q16, chirp_q16);
  }
}

/// The root of an energy that was shifted right by `scale`.
int32_t RootQ16(int32_t energy, int scale) {
  if (scale & 1) {
    energy >>= 1;
    ++scale;
  }
  return lshiftSat32(SpeechEnc_SqrtApprox(energy), 16 + scale / 2);
}

/// Makes the response of a warped filter average 0 dB on the plain frequency scale.
int32_t WarpedGainQ16(const WideLpc& filter_q24, int32_t warping_q16, int order) {
  int32_t sum_q24 = filter_q24[order - 1];
  for (int i = order - 2; i >= 0; --i) sum_q24 = mlawb(filter_q24[i], sum_q24, -warping_q16);
  return SpeechEnc_InverseVarQ(mlawb(kOneQ24, sum_q24, warping_q16), 40);
}

/// 0.3 + 0.7 times the ratio of the two filters' inverse gains: the prefilter keeps the level.
int32_t PrefilterGainQ14(const WideLpc& synthesis_q24, const WideLpc& analysis_q24, int order) {
  const int32_t synthesis_q30 = SpeechCodec_LpcInversePredGainQ24(synthesis_q24, order).gain_q30;
  const int32_t analysis_q30 = SpeechCodec_LpcInversePredGainQ24(analysis_q24, order).gain_q30;
  return addSat32(4915, SpeechEnc_DivideVarQ(mulwb(synthesis_q30, 22938) << 1, analysis_q30, 14));
}

Autocorrelation CorrelateSubframe(const SpeechEncState& state, const FilterDesign& design, const int16_t* subframe) {
  const int length = state.shapeWindowLength;
  std::array<int16_t, (kSubframeMs + 2 * kLookaheadMs) * kMaxRateKhz> windowed;
  ApplyFlatTopWindow(windowed.data(), subframe - state.shapeLookahead, length, state.shapeLookahead);
  Autocorrelation correlation =
      design.warping_q16 > 0
          ? SpeechEnc_WarpedAutocorrelation(windowed.data(), design.warping_q16, length, design.order)
          : SpeechEnc_Autocorrelation(windowed.data(), length, design.order);
  correlation.r[0] += std::max(mulwb(correlation.r[0] >> 4, 10), 1);  // White noise at -50 dB.
  return correlation;
}

void DesignSubframe(const Autocorrelation& correlation, const FilterDesign& design, SpeechEncFrame& frame, int k) {
  constexpr int32_t kCoefficientLimitQ24 = 67092087;  // Just fits Q13.
  const int order = design.order;
  const Reflections reflections = SpeechEnc_ReflectionQ16(correlation, order);
  WideLpc synthesis_q24 = SpeechEnc_ReflectionToLpcQ16(reflections, order);

  frame.gainsQ16[k] = RootQ16(reflections.residual_energy, correlation.scale);
  if (design.warping_q16 > 0) {
    frame.gainsQ16[k] = MultiplyGains(frame.gainsQ16[k], WarpedGainQ16(synthesis_q24, design.warping_q16, order));
  }

  SpeechCodec_BwExpander32(synthesis_q24, order, design.synthesis_chirp_q16);
  WideLpc analysis_q24 = synthesis_q24;
  SpeechCodec_BwExpander32(analysis_q24, order, design.analysis_chirp_q16);
  frame.gainsPreQ14[k] = PrefilterGainQ14(synthesis_q24, analysis_q24, order);

  SpeechEnc_LimitWarpedCoefficients(synthesis_q24, analysis_q24, design.warping_q16, kCoefficientLimitQ24, order);
  for (int i = 0; i < order; ++i) {
    frame.ar1Q13[k][i] = sat16(rshr(analysis_q24[i], 11));
    frame.ar2Q13[k][i] = sat16(rshr(synthesis_q24[i], 11));
  }
}

/// Lowers the gains by the SNR, and adds a floor of 4 dB plus -50 dB of the long-term average.
void TurnLevelsIntoStepSizes(SpeechEncState& state, SpeechEncFrame& frame, int32_t snr_db_q7) {
  constexpr int32_t kOctavesPerDbQ16 = 10486;
  constexpr int32_t kFloorQ16 = SpeechCodec_Log2Lin(2129);
  constexpr int32_t kRelativeFloorQ16 = SpeechCodec_Log2Lin(1024);
  const int32_t factor_q16 = SpeechCodec_Log2Lin(kUnityLogQ7 - mulwb(snr_db_q7, kOctavesPerDbQ16));
  const int32_t floor_q16 = addSat32(kFloorQ16, mulww(state.avgGainQ16, kRelativeFloorQ16));
  for (int32_t& gain_q16 : frame.gainsQ16) {
    gain_q16 = addPosSat32(MultiplyGains(gain_q16, factor_q16), floor_q16);
    state.avgGainQ16 = Approach(state.avgGainQ16, gain_q16, rshr(state.speechActivityQ8, 2));
  }
}

/// Makes up for the energy that quantisation takes (1.05 + 0.1 quality), and softens sibilants by up to 2 dB.
void TrimPrefilterGains(const SpeechEncState& state, SpeechEncFrame& frame) {
  int32_t factor_q16 = kOneQ16 + rshr(3355443 + 410 * frame.codingQualityQ14, 10);
  if (!frame.voiced() && frame.inputTiltQ15 <= 0 && state.internalRateKhz >= 16) {
    const int32_t sibilance_q15 =
        mulww(-frame.inputTiltQ15, mulbb(state.speechActivityQ8, kOneQ8 - frame.sparsenessQ8));
    const int32_t cut_log_q7 = mulwb(sibilance_q15, state.internalRateKhz == kMaxRateKhz ? 81 : 40);
    factor_q16 = mulww(factor_q16, SpeechCodec_Log2Lin(kUnityLogQ7 - cut_log_q7));
  }
  for (int32_t& gain_q14 : frame.gainsPreQ14) gain_q14 = mulwb(factor_q16, gain_q14);
}

/// A pole and a zero that keep noise out of the band below the pitch; weaker for noisy input.
void ShapeLowFrequencies(const SpeechEncState& state, SpeechEncFrame& frame) {
  const int32_t strength_q16 = 3 * (kOneQ15 + frame.inputQualityBandsQ15[0]);
  for (int k = 0; k < kSubframes; ++k) {
    const int32_t corner_q14 =
        frame.voiced() ? 3277 / state.internalRateKhz + 49152 / frame.pitchLags[k] : 21299 / state.internalRateKhz;
    const int32_t depth_q14 = mulwb(strength_q16, frame.voiced() ? corner_q14 : mulwb(39322, corner_q14));
    frame.lfShapeQ14[k] = ((kOneQ14 - corner_q14 - depth_q14) << 16) | ((corner_q14 - kOneQ14) & 0xFFFF);
  }
}

/// -0.3, and for a voiced frame -0.245 activity more.
int32_t TiltQ16(const SpeechEncState& state, const SpeechEncFrame& frame) {
  return -19661 - (frame.voiced() ? mulwb(45875, mulwb(5872026, state.speechActivityQ8)) : 0);
}

/// 0.1 for a low quality of the coding of a periodic frame, and 0.1 for a low quality of the input.
int32_t HarmonicBoostQ16(const SpeechEncState& state, const SpeechEncFrame& frame) {
  return mulwb(mulwb(2 * kOneQ16 - (frame.codingQualityQ14 << 3), state.ltpCorrQ15), 6554) +
         mulwb(kOneQ16 - (frame.inputQualityQ14 << 2), 6554);
}

/// 0.3, up to 0.2 more at a high rate or for noisy input, times the root of the pitch correlation.
int32_t HarmonicShapingGainQ16(const SpeechEncState& state, const SpeechEncFrame& frame) {
  if (!frame.voiced()) return 0;
  const int32_t clean_and_coarse_q16 = mulwb(4 * kOneQ16 - (frame.codingQualityQ14 << 4), frame.inputQualityQ14);
  const int32_t gain_q16 = mlawb(19661, kOneQ16 - clean_and_coarse_q16, 13107);
  return mulwb(gain_q16 << 1, SpeechEnc_SqrtApprox(state.ltpCorrQ15 << 15));
}

PerSubframe<int32_t> GlideQ14(int32_t& smoothed_q16, int32_t target_q16) {
  constexpr int32_t kShareQ16 = 26214;  // 0.4
  PerSubframe<int32_t> values_q14;
  for (int32_t& value_q14 : values_q14) {
    smoothed_q16 = Approach(smoothed_q16, target_q16, kShareQ16);
    value_q14 = rshr(smoothed_q16, 2);
  }
  return values_q14;
}

}  // namespace

void SpeechEnc_ShapingAnalysis(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* residual,
                               const int16_t* frame_start) {
  SetQualities(state, frame);
  ClassifyExcitation(frame, residual, state.internalRateKhz);

  const FilterDesign design(state, frame);
  for (int k = 0; k < kSubframes; ++k) {
    DesignSubframe(CorrelateSubframe(state, design, frame_start + k * state.subframeLength), design, frame, k);
  }
  TurnLevelsIntoStepSizes(state, frame, AdjustedSnrDbQ7(state, frame));
  TrimPrefilterGains(state, frame);

  ShapeLowFrequencies(state, frame);
  frame.harmBoostQ14 = GlideQ14(state.shaping.harmBoostSmoothQ16, HarmonicBoostQ16(state, frame));
  frame.harmShapeGainQ14 = GlideQ14(state.shaping.harmShapeGainSmoothQ16, HarmonicShapingGainQ16(state, frame));
  frame.tiltQ14 = GlideQ14(state.shaping.tiltSmoothQ16, TiltQ16(state, frame));
}

}  // namespace varadid::speech
