#pragma once

#include <cstdint>

#include "codec/speech/common/frame.h"
#include "codec/speech/common/gains.h"
#include "codec/speech/common/pulses.h"
#include "codec/speech/common/range_coder.h"
#include "codec/speech/tables/pitch_contours.h"

/// The distribution of every symbol of a packet, apart from the codebook indices. tools/speech_tables estimates those
/// declared `extern` and writes them to generated/symbol_statistics.cpp.
namespace varadid::speech {

/// A model given by the bounds between its symbols.
template <uint16_t... kBounds>
inline constexpr uint16_t kCdfOf[] = {0, kBounds..., kCdfTotal};

inline constexpr SymbolModel kRateModel = {kCdfOf<16000, 32000, 48000>, 2};
inline constexpr SymbolModel kInterpolationModel = {kCdfOf<3706, 8703, 19226, 30926>, 4};
inline constexpr SymbolModel kPeriodicityModel = {kCdfOf<20992, 40788>, 1};
inline constexpr SymbolModel kLtpScaleModel = {kCdfOf<32000, 48000>, 2};
inline constexpr SymbolModel kSeedModel = {kCdfOf<16384, 32768, 49152>, 2};
inline constexpr SymbolModel kLowBitModel = {kCdfOf<40000>, 1};
inline constexpr SymbolModel kVoiceActivityModel = {kCdfOf<22000>, 1};
inline constexpr SymbolModel kTerminationModel = {kCdfOf<20000, 45000, 56000>, 2};

/// Of 2 * signal type + offset type; when `conditional`, given that of the frame before.
constexpr SymbolModel TypeOffsetModel(bool conditional, int previous) {
  constexpr const uint16_t* kAfter[] = {kCdfOf<57686, 61230, 62358>, kCdfOf<18346, 40067, 43659>,
                                        kCdfOf<22694, 24279, 35507>, kCdfOf<6067, 7215, 13010>};
  return {conditional ? kAfter[previous] : kCdfOf<37522, 41030, 44212>, 2};
}

extern const uint16_t kGainLevelCdfs[2][kGainLevels + 1];
extern const uint16_t kGainStepCdf[kGainSteps + 1];

constexpr SymbolModel GainModel(SignalType type, int subframe, bool conditional) {
  return subframe == 0 && !conditional ? SymbolModel{kGainLevelCdfs[type], 32} : SymbolModel{kGainStepCdf, 5};
}

extern const uint16_t kLagCdf8[LagCount(8) + 1];
extern const uint16_t kLagCdf12[LagCount(12) + 1];
extern const uint16_t kLagCdf16[LagCount(16) + 1];
extern const uint16_t kLagCdf24[LagCount(24) + 1];
extern const uint16_t kNarrowbandContourCdf[kNarrowbandContours + 1];
extern const uint16_t kContourCdf[kContours + 1];

constexpr SymbolModel LagModel(int rate_khz) {
  constexpr SymbolModel kModels[] = {{kLagCdf8, 43}, {kLagCdf12, 64}, {kLagCdf16, 86}, {kLagCdf24, 128}};
  return kModels[RateIndex(rate_khz)];
}

constexpr SymbolModel ContourModel(int rate_khz) {
  return rate_khz == 8 ? SymbolModel{kNarrowbandContourCdf, 5} : SymbolModel{kContourCdf, 17};
}

inline constexpr int kCountSymbols = kEscapeCount + 1;
inline constexpr int kSignContexts = 4 * kRateLevels;

/// Where the distribution for splitting `count` pulses starts; it has count + 2 entries.
constexpr int ShellOffset(int count) { return (count - 1) * (count + 4) / 2; }

extern const uint16_t kRateLevelCdfs[2][kRateLevels + 1];
extern const int16_t kRateLevelBitsQ6[2][kRateLevels];
extern const uint16_t kPulseCountCdfs[kRateLevels + 1][kCountSymbols + 1];
extern const int16_t kPulseCountBitsQ6[kRateLevels][kCountSymbols];
extern const uint16_t kShellCdfs[kShellDepth][ShellOffset(kMaxPulseCount + 1)];
extern const uint16_t kSignCdfs[kSignContexts][3];

constexpr SymbolModel RateLevelModel(SignalType type) { return {kRateLevelCdfs[type], 4}; }

/// The level after the last one serves the counts that follow an escape.
constexpr SymbolModel PulseCountModel(int rate_level) { return {kPulseCountCdfs[rate_level], 6}; }

/// Of the first half's share when `count` pulses lie in 16 >> depth samples.
constexpr SymbolModel ShellModel(int depth, int count) { return {&kShellCdfs[depth][ShellOffset(count)], count / 2}; }

constexpr SymbolModel SignModel(int context) { return {kSignCdfs[context], 1}; }

}  // namespace varadid::speech
