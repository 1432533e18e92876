/*
 * Compresses one channel of samples in fixed point, with gains in Q24 and decibels in Q16.
 * cmp_init() evaluates the static curve once into a table over the level. For each sample,
 * cmp_process() then derives a level, looks up the target gain, moves the current gain towards it
 * and applies that to a delayed sample. A state must have been through cmp_init() before it is
 * processed.
 */
#include "effects/compressor_core.h"

#include <algorithm>
#include <cstdlib>

#include "signal/constexpr_math.h"
#include "signal/fixed_point.h"

namespace varadid {
namespace {

using namespace vozerididozirar::fixed_point;
namespace math = vozerididozirar::constexpr_math;

constexpr int32_t kOneQ16 = 1 << 16;
constexpr int32_t kOneQ24 = 1 << 24;
constexpr int kSteps = 64;  // Of the gain table, up to full scale.

constexpr int32_t MulQ16(int32_t a, int32_t b) { return MulShiftRight32(a, b, 16); }
constexpr int32_t MulQ24(int32_t a, int32_t b) { return MulShiftRight32(a, b, 24); }
constexpr int32_t DivQ16(int32_t a, int32_t b) { return Saturate32(int64_t{a} * kOneQ16 / b); }

/// Entry k is the level of k sixty-fourths in dB.
constexpr auto kLevelsDbQ16 = [] {
  // Entry 0 stays 0, since silence has no finite level in dB; cmp_init() sets its gain directly.
  // Entry 32 is about -6.02 dB.
  std::array<int32_t, kSteps> levels{};
  for (int k = 1; k < kSteps; ++k) {
    levels[k] = -Wrap32(math::Round(kOneQ16 * 20 * math::Log2(double{kSteps} / k) / math::Log2(10)));
  }
  return levels;
}();

/// 10^x in Q16: whole octaves as a shift, and a rational approximation of e^r for the rest.
int32_t cmp_exp10(int32_t x_q16) {
  constexpr int kQ28ToQ16 = 12;
  constexpr int32_t kLn10 = 618095479 >> kQ28ToQ16;
  constexpr int32_t kLog2E = 387270501 >> kQ28ToQ16;
  constexpr int32_t kLn2 = 186065279 >> kQ28ToQ16;
  constexpr int32_t kSeries[] = {44739243 >> kQ28ToQ16, -745654 >> kQ28ToQ16, 12428 >> kQ28ToQ16};

  // Splits e^y into 2^n * e^r with n the nearest whole number, so that r stays within about 0.35,
  // where the approximation holds. For x = -0.301, y is -0.693, n is -1 and r about 0, which gives
  // 1 shifted to 0.5.
  const int32_t exponent = MulQ16(x_q16, kLn10);
  const int32_t octaves = RoundingShiftRight(MulQ16(std::abs(exponent), kLog2E), 16) * (exponent < 0 ? -1 : 1);
  const int32_t r = exponent - octaves * kLn2;
  const int32_t r2 = MulQ16(r, r);
  const int32_t series = MulQ16(r2, kSeries[0] + MulQ16(r2, kSeries[1] + MulQ16(r2, kSeries[2])));
  // e^r is taken as 1 + 2r / (2 - r + series). With so small an r the divisor stays well above
  // zero.
  return SaturatingShiftLeft32(kOneQ16 + DivQ16(2 * r, 2 * kOneQ16 - r + series), octaves);
}

// Eight more fraction bits leave room for gains below 128; higher ones saturate.
int32_t GainQ24(int32_t db_q16) { return SaturatingShiftLeft32(cmp_db_to_gain(db_q16), 8); }

/// The static curve: by how much a steady level is turned down. All values are dB in Q16.
class GainCurve {
 public:
  explicit GainCurve(const CompressorSettings& settings)
      : ratio_(kRatios[std::clamp<int32_t>(settings.ratioIndex, 0, std::size(kRatios) - 1)]),
        threshold_(settings.thresholdDb * kOneQ16),
        half_knee_(settings.knee == 1 ? kHalfKneeDb * kOneQ16 : 0) {}

  int32_t AtFullScale() const { return Removed(threshold_); }
  // The constant is -12.04 dB, a factor of four. At -6 dB and ratio 6, full scale is turned down
  // by 5 dB and this level by about 15.
  int32_t AtFourTimesFullScale() const { return Removed(-789132) + AtFullScale(); }

  /// For a level below full scale.
  int32_t At(int32_t level) const {
    const int32_t knee_start = threshold_ - half_knee_;
    if (level <= knee_start) return 0;
    // Rises in a straight line across the knee and meets the next case at its end: with threshold
    // -6 dB and ratio 6, a level of -3 dB gives -2.5 dB either way.
    if (level <= threshold_ + half_knee_) return MulQ16((level - knee_start) / (2 * kHalfKneeDb), Removed(-half_knee_));
    // The share of the way from the threshold to full scale. A threshold of 0 dB does not get here
    // to be a divisor, because levels below full scale have returned by then.
    return MulQ16(DivQ16(threshold_ - level, threshold_), AtFullScale());
  }

 private:
  static constexpr int32_t kLimiter = 0;
  static constexpr int32_t kRatios[] = {2, 4, 6, 10, kLimiter};
  static constexpr int32_t kHalfKneeDb = 3;

  /// The part of a distance from the threshold that the ratio takes away.
  int32_t Removed(int32_t distance) const {
    // The limiter is marked by 0 and takes away the whole distance, so it must be told apart
    // before the division.
    return ratio_ == kLimiter ? distance : Wrap32(int64_t{ratio_ - 1} * distance / ratio_);
  }

  const int32_t ratio_;
  const int32_t threshold_;
  const int32_t half_knee_;
};

int32_t TimeCoefficientQ24(int32_t rate_hz, int32_t time_ms) {
  // The share of the remaining way covered per sample, where 1 means a jump. At 48000 Hz, 5 ms
  // gives 349 * 1152 / 5 = 80409, about 0.005. Dividing by the rate first keeps the product within
  // 32 bits.
  return time_ms < 1 ? kOneQ24 : std::min(kOneQ24 / rate_hz * 1152 / time_ms, kOneQ24);
}

/// The input with two high-passed copies added.
int32_t SideChainLevel(CompressorState& state, int32_t sample) {
  auto& outputs = state.side_outputs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    outputs[i] = MulQ24(outputs[i] + sample - state.last_input, state.side_poles_q24[i]);
  }
  state.last_input = sample;
  // High frequencies weigh more, as a steady input fades from both outputs: a constant 8000 ends
  // as level 3000.
  const int32_t weighted = ((sample >> 1) + outputs[0] + 2 * outputs[1]) >> 1;
  const int32_t level = weighted + (weighted >> 1);
  // The complement is one less than the absolute value and cannot overflow, even for the lowest
  // integer.
  return level < 0 ? ~level : level;
}

/// -1 beyond the table.
int32_t StaticGainQ24(const CompressorState& state, int32_t level) {
  constexpr int32_t kFullScale = 32768;
  const auto between = [&](int entry, int32_t fraction, int fraction_bits) {
    const int32_t low = state.gains_q24[entry];
    return low + MulShiftRight32(state.gains_q24[entry + 1] - low, fraction, fraction_bits);
  };
  // Each entry spans 512 levels: 1000 lies 488 / 512 of the way from entry 1 to entry 2.
  if (level < kFullScale) return between(level >> 9, level & 511, 9);
  // The last two entries span three times full scale, so dividing by 3 brings the distance back to
  // 15 bits.
  return level < 4 * kFullScale ? between(kSteps, (level - kFullScale) / 3, 15) : -1;
}

/// Down at the attack rate; up at the release rate, once the peak has left the look-ahead.
void FollowGain(CompressorState& state, int32_t target_q24) {
  const auto move = [&](int32_t share_q24) {
    state.gain_q24 = MulQ24(state.gain_q24, kOneQ24 - share_q24) + MulQ24(target_q24, share_q24);
  };
  // A target equal to the gain also renews the hold, so a steady loud level does not let the
  // release begin.
  if (target_q24 > 0 && target_q24 <= state.gain_q24) {
    move(state.attack_q24);
    state.hold = state.lookahead;
  } else if (state.hold > 0) {
    --state.hold;
  } else {
    move(state.release_q24);
  }
}

}  // namespace

int32_t cmp_db_to_gain(int32_t db_q16) { return cmp_exp10(db_q16 / 20); }

int32_t cmp_init(CompressorState& state, const CompressorSettings& settings) {
  const int32_t rate_hz = settings.sampleRate;
  state = {};
  state.release_q24 = TimeCoefficientQ24(rate_hz, settings.releaseMs);
  state.attack_q24 = TimeCoefficientQ24(rate_hz, settings.attackMs);
  // High-passes at about 150 and 1300 Hz.
  state.side_poles_q24 = {kOneQ24 / (rate_hz + 961) * rate_hz, kOneQ24 / (rate_hz + 8293) * rate_hz};

  const GainCurve curve(settings);
  state.gains_q24[0] = kOneQ24;
  for (int k = 1; k < kSteps; ++k) state.gains_q24[k] = GainQ24(curve.At(kLevelsDbQ16[k]));
  state.gains_q24[kSteps] = GainQ24(curve.AtFullScale());
  state.gains_q24[kSteps + 1] = GainQ24(curve.AtFourTimesFullScale());

  // Makeup brings a steady full-scale level to about -0.29 dB: if the curve takes 5 dB away, it
  // adds 4.71.
  constexpr int32_t kCeilingDbQ16 = -19140;
  state.makeup_q24 = settings.makeupFlag == 1 ? GainQ24(kCeilingDbQ16 - curve.AtFullScale()) : kOneQ24;
  state.gain_q24 = kOneQ24;
  // Three milliseconds, 144 samples at 48000 Hz, but less than the ring holds, as this is also the
  // first write index.
  state.lookahead = std::min<int32_t>(rate_hz * 3 / 1000, static_cast<int32_t>(state.ring.size()) - 1);
  // The read index starts at 0 and both advance together, so this lead remains the delay. The
  // first outputs are the zeros of the cleared ring.
  state.hold = state.write_index = state.lookahead;
  return 0;
}

int32_t cmp_process(int32_t* samples, int32_t count, CompressorState& state) {
  for (int32_t i = 0; i < count; ++i) {
    // The sample is stored before the read, so that a look-ahead of 0 would still return it. Its
    // level already steers the gain while an older sample leaves, which lets the gain start
    // falling ahead of a peak.
    state.ring[state.write_index] = samples[i];
    FollowGain(state, StaticGainQ24(state, SideChainLevel(state, samples[i])));
    samples[i] = MulQ24(MulQ24(state.gain_q24, state.makeup_q24), state.ring[state.read_index]);
    for (int32_t* index : {&state.write_index, &state.read_index}) {
      if (++*index == std::ssize(state.ring)) *index = 0;
    }
  }
  return 0;
}

}  // namespace varadid
