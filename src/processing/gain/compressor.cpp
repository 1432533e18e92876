#include "processing/gain/compressor.h"

#include <algorithm>

#include "signal/fixed_point.h"

namespace vozerididozirar {
namespace {

/// The gain at the start of a frame and at the end of each of its milliseconds, in Q16.
using FrameGains = std::array<int32_t, kGainCoreFrameMs + 1>;

// How far the envelopes move per millisecond, in Q16.
constexpr int32_t kFastDecayQ16 = -1000;
constexpr int32_t kSlowAttackQ16 = 500;
constexpr int32_t kSlowDecayQ16 = -65;

/// An envelope's place in the gain table: `entry`, and a Q12 fraction of the way to the louder entry before it.
struct TablePosition {
  explicit TablePosition(int32_t envelope)
      : entry(EnergyNorm(envelope)), fraction_q12(Wrap32((static_cast<uint32_t>(envelope) << entry >> 19) & 0xFFF)) {}

  /// In octaves of energy below 2^31.
  int32_t depth_q9() const { return (entry << 9) - (fraction_q12 >> 3); }

  int entry;
  int32_t fraction_q12;
};

/// Full speed in clear speech; none in pauses, nor while the level is as steady as that of noise.
int32_t SlowDecayQ16(GainCoreCompressor& compressor, const int16_t* samples, int count, bool low_level) {
  constexpr int kRenderFramesNeeded = 10;
  constexpr int32_t kNoiseDeviationQ10 = 4000;
  int32_t log_ratio_q10 = GainCore_RunLevelDetector(compressor.near_detector, samples, count);
  if (compressor.render_detector.frames > kRenderFramesNeeded) {
    log_ratio_q10 = (3 * log_ratio_q10 - compressor.render_detector.log_ratio_q10) >> 2;
  }
  const int32_t decay_q16 = (std::clamp(log_ratio_q10, 0, 1 << 10) * kSlowDecayQ16) >> 10;
  if (compressor.mode == kCoreModeFixed) return decay_q16;
  if (low_level) return 0;
  const int32_t liveliness_q12 = compressor.near_detector.long_term.deviation_q10 - kNoiseDeviationQ10;
  return (std::clamp(liveliness_q12, 0, 1 << 12) * decay_q16) >> 12;
}

FrameGains FollowEnvelope(GainCoreCompressor& compressor, const FrameEnvelope& envelope, int32_t slow_decay_q16) {
  int32_t& fast = compressor.fast_envelope;
  int32_t& slow = compressor.slow_envelope;
  const GainTable& table = compressor.gain_table_q16;
  FrameGains gains = {compressor.gain_q16};
  for (int ms = 0; ms < kGainCoreFrameMs; ++ms) {
    fast = std::max(fast + MulShiftRight32(fast, kFastDecayQ16, 16), envelope[ms]);
    slow += envelope[ms] > slow ? MulShiftRight32(envelope[ms] - slow, kSlowAttackQ16, 16)
                                : MulShiftRight32(slow, slow_decay_q16, 16);
    const auto [entry, fraction_q12] = TablePosition(std::max(fast, slow));
    gains[ms + 1] = table[entry] + MulShiftRight32(table[entry - 1] - table[entry], fraction_q12, 12);
  }
  return gains;
}

/// Takes up to 30% off the gain while the signal lies steadily below its slow envelope.
void GatePauses(GainCoreCompressor& compressor, FrameGains& gains) {
  constexpr int32_t kClosedGate = 2500;
  constexpr int32_t kClosedShareQ8 = 178;
  const int32_t envelope = std::max(compressor.fast_envelope, compressor.slow_envelope);
  const int32_t drop_q9 = TablePosition(compressor.fast_envelope).depth_q9() - TablePosition(envelope).depth_q9();
  const int32_t gate = 1000 + drop_q9 - compressor.near_detector.short_term.deviation_q10;
  compressor.gate = gate < 0 ? 0 : (gate + 7 * compressor.gate) >> 3;
  if (compressor.gate == 0) return;

  const int32_t share_q8 = kClosedShareQ8 + (std::max(kClosedGate - compressor.gate, 0) >> 5);
  const int32_t lowest = compressor.gain_table_q16[0];
  for (int ms = 1; ms <= kGainCoreFrameMs; ++ms) {
    const int32_t excess = gains[ms] - lowest;
    gains[ms] = lowest + (excess > 1 << 23 ? (excess >> 8) * share_q8 : MulShiftRight32(excess, share_q8, 8));
  }
}

/// Lowers a gain in steps of 0.1 dB until a peak with the square `peak_energy` stays within full scale.
int32_t LimitGain(int32_t gain_q16, int32_t peak_energy) {
  constexpr int32_t kLargestFineGain = 47453132;  // Its square still fits 31 bits after a shift by 10.
  const int shift = gain_q16 > kLargestFineGain ? 16 - Norm32(gain_q16) : 10;
  const int32_t full_scale = ShiftLeft(kInt16Max, 2 * (11 - shift));
  const auto overloads = [&] {
    const int64_t gain = (gain_q16 >> shift) + 1;
    return (gain * gain * ((peak_energy >> 12) + 1)) >> 13 > full_scale;
  };
  while (gain_q16 > 0 && overloads()) gain_q16 = gain_q16 >= 1 << 23 ? gain_q16 / 256 * 253 : gain_q16 * 253 / 256;
  return gain_q16;
}

void PreventOverload(const FrameEnvelope& envelope, FrameGains& gains) {
  for (int ms = 0; ms < kGainCoreFrameMs; ++ms) gains[ms + 1] = LimitGain(gains[ms + 1], envelope[ms]);
  // A reduction must be in place when its millisecond begins.
  for (int ms = 1; ms < kGainCoreFrameMs; ++ms) gains[ms] = std::min(gains[ms], gains[ms + 1]);
}

/// The first millisecond starts from the last frame's gain, which knew nothing of this frame's peaks. There a sample
/// goes to full scale already when it would with the gain rounded up to Q13.
int16_t ScaleOpeningSample(int16_t sample, int64_t gain_q20) {
  const int64_t bound = (sample * ((gain_q20 + 127) >> 7)) >> 13;
  return Saturate16(bound == Wrap16(bound) ? (sample * (gain_q20 >> 4)) >> 16 : bound);
}

/// Only band 0 was looked at for overload, so every band saturates.
void ApplyGains(const FrameGains& gains, const int16_t* in, int count, int16_t* out) {
  const int samples_per_ms = count / kGainCoreFrameMs;
  for (int ms = 0; ms < kGainCoreFrameMs; ++ms) {
    const int64_t step_q20 = (int64_t{gains[ms + 1]} - gains[ms]) * (16 / samples_per_ms);
    int64_t gain_q20 = int64_t{gains[ms]} << 4;
    for (int i = 0; i < samples_per_ms; ++i, ++in, ++out, gain_q20 += step_q20) {
      *out = ms == 0 ? ScaleOpeningSample(*in, gain_q20) : Saturate16(MulShiftRight32(*in, Wrap32(gain_q20 >> 4), 16));
    }
  }
}

}  // namespace

FrameEnvelope MeasureEnvelope(const int16_t* samples, int count) {
  const int samples_per_ms = count / kGainCoreFrameMs;
  FrameEnvelope envelope{};
  for (int32_t& peak : envelope) {
    for (int i = 0; i < samples_per_ms; ++i) peak = std::max(peak, samples[i] * samples[i]);
    samples += samples_per_ms;
  }
  return envelope;
}

void GainCore_InitCompressor(GainCoreCompressor& compressor, GainCoreMode mode) {
  compressor = {};
  compressor.mode = mode;
  // The adaptive modes start as after speech at -9 dBFS, so that the gain rises from there.
  compressor.slow_envelope = mode == kCoreModeFixed ? 0 : 1 << 27;
}

int GainCore_Compress(GainCoreCompressor& compressor, const int16_t* const* in_bands, int band_count,
                      int16_t* const* out_bands, int32_t rate_hz, bool low_level) {
  const int count = GainCoreFrameSamples(rate_hz);
  if (count == 0) return -1;

  const FrameEnvelope envelope = MeasureEnvelope(in_bands[0], count);
  FrameGains gains = FollowEnvelope(compressor, envelope, SlowDecayQ16(compressor, in_bands[0], count, low_level));
  GatePauses(compressor, gains);
  PreventOverload(envelope, gains);
  compressor.gain_q16 = gains.back();
  for (int band = 0; band < band_count; ++band) ApplyGains(gains, in_bands[band], count, out_bands[band]);
  return 0;
}

}  // namespace vozerididozirar
