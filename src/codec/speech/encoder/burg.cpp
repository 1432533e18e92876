#include "codec/speech/encoder/burg.h"

#include <algorithm>
#include <optional>

#include "codec/speech/common/vectors.h"

namespace varadid::speech {
namespace {

/// All correlations are shifted right by `shift_`, which leaves two bits of headroom where it can.
class BurgRecursion {
 public:
  BurgRecursion(const int16_t* x, int block_length, int blocks, int32_t white_noise_q32, int order)
      : x_(x), block_length_(block_length), blocks_(blocks), order_(order) {
    const Energy energy = SpeechCodec_SumSqrShift(x, blocks * block_length);
    shift_ = std::clamp(energy.shift + 3 - clz(energy.value), kMinShift, kMaxShift);
    const int32_t scaled_energy = ShiftRight(energy.value, shift_ - energy.shift);
    white_noise_ = smmul(white_noise_q32, scaled_energy);
    forward_[0] = backward_[0] = WrappingAdd32(scaled_energy, white_noise_, 1);

    for (const int16_t* block = x; block != x + blocks * block_length; block += block_length) {
      for (int lag = 1; lag <= order; ++lag) {
        const int64_t sum = shift_ > 0 ? SpeechEnc_DotProduct64(block, block + lag, block_length - lag)
                                       : SpeechEnc_DotProduct(block, block + lag, block_length - lag);
        first_row_[lag - 1] = WrappingAdd32(first_row_[lag - 1], ShiftRight(sum, shift_));
      }
    }
    last_row_ = first_row_;
  }

  LpcFit Run() {
    for (int n = 0; n < order_; ++n) {
      for (const int16_t* block = x_; block != x_ + blocks_ * block_length_; block += block_length_) {
        // The samples that drop out at the block's start look back, those at its end look forward.
        DropEdgeSample<-1>(block + n, n, first_row_, forward_);
        DropEdgeSample<1>(block + block_length_ - 1 - n, n, last_row_, backward_);
      }
      const std::optional<int32_t> reflection_q31 = NextReflection(n);
      if (!reflection_q31) break;
      RaiseOrder(n, *reflection_q31);
    }
    return Result();
  }

 private:
  using Row = std::array<int32_t, kMaxLpcOrder + 1>;

  static constexpr int kMinShift = -16;
  static constexpr int kMaxShift = 7;

  /// Takes the products of `*edge` and its `n` neighbours out of a row of the correlation matrix and out of that
  /// matrix times the filter. A loud signal and a quiet one need different formats.
  template <int kDirection>
  void DropEdgeSample(const int16_t* edge, int n, Row& row, Row& filtered) const {
    const auto at = [edge](int distance) -> int32_t { return edge[kDirection * distance]; };
    if (shift_ > -2) {
      const int32_t sample = WrappingNeg32(at(0) << (16 - shift_));
      int32_t error_q9 = at(0) << 9;
      for (int k = 0; k < n; ++k) {
        row[k] = mlawb(row[k], sample, at(k + 1));
        error_q9 = mlawb(error_q9, filter_q25_[k], at(k + 1));
      }
      const int32_t error = WrappingNeg32(error_q9) << (kMaxShift - shift_);
      for (int k = 0; k <= n; ++k) filtered[k] = mlawb(filtered[k], error, at(k));
    } else {
      const int32_t sample = WrappingNeg32(at(0) << -shift_);
      int32_t error_q17 = at(0) << 17;
      for (int k = 0; k < n; ++k) {
        row[k] = WrappingAdd32(row[k], WrappingMul32(sample, at(k + 1)));
        error_q17 = WrappingAdd32(error_q17, WrappingMul32(rshr(filter_q25_[k], 8), at(k + 1)));
      }
      for (int k = 0; k <= n; ++k) filtered[k] = mlaww(filtered[k], WrappingNeg32(error_q17), at(k) << (-shift_ - 1));
    }
  }

  /// Empty when rounding has made the problem ill-conditioned.
  std::optional<int32_t> NextReflection(int n) {
    int32_t forward = first_row_[n];
    int32_t backward = last_row_[n];
    int32_t cross = 0;
    int32_t energy = WrappingAdd32(backward_[0], forward_[0]);
    for (int k = 0; k < n; ++k) {
      const int headroom = std::min(Headroom(filter_q25_[k]), 7);
      const auto add_times_tap = [&](int32_t& sum, int32_t value) {
        sum = WrappingAdd32(sum, smmul(value, filter_q25_[k] << headroom) << (7 - headroom));
      };
      add_times_tap(forward, last_row_[n - k - 1]);
      add_times_tap(backward, first_row_[n - k - 1]);
      add_times_tap(cross, backward_[n - k]);
      add_times_tap(energy, WrappingAdd32(backward_[k + 1], forward_[k + 1]));
    }
    forward_[n + 1] = forward;
    backward_[n + 1] = backward;

    const int32_t numerator = WrappingNeg32(WrappingAdd32(cross, backward)) << 1;
    if (int64_t{Magnitude32(numerator)} >= energy) return std::nullopt;
    return SpeechEnc_DivideVarQ(numerator, energy, 31);
  }

  void RaiseOrder(int n, int32_t reflection_q31) {
    const auto reflect = [reflection_q31](int32_t& a, int32_t& b) {
      const int32_t new_a = WrappingAdd32(a, smmul(b, reflection_q31) << 1);
      b = WrappingAdd32(b, smmul(a, reflection_q31) << 1);
      a = new_a;
    };
    for (int k = 0; k < (n + 1) / 2; ++k) reflect(filter_q25_[k], filter_q25_[n - k - 1]);
    filter_q25_[n] = reflection_q31 >> 6;
    for (int k = 0; k <= n + 1; ++k) reflect(forward_[k], backward_[n + 1 - k]);
  }

  LpcFit Result() const {
    LpcFit fit = {{}, forward_[0], -shift_};
    int32_t noise_gain_q16 = kOneQ16;
    for (int k = 0; k < order_; ++k) {
      const int32_t tap_q16 = rshr(filter_q25_[k], 9);
      fit.lpc_q16[k] = -tap_q16;
      fit.residual_energy = mlaww(fit.residual_energy, forward_[k + 1], tap_q16);
      noise_gain_q16 = mlaww(noise_gain_q16, tap_q16, tap_q16);
    }
    fit.residual_energy = mlaww(fit.residual_energy, white_noise_, WrappingNeg32(noise_gain_q16));
    return fit;
  }

  const int16_t* x_;
  int block_length_;
  int blocks_;
  int order_;
  int shift_;
  int32_t white_noise_;
  WideLpc filter_q25_{};  ///< The error filter without its leading one.
  Row first_row_{};       ///< Of the correlation matrix, from lag 1 on.
  Row last_row_{};        ///< The same, backwards.
  Row forward_{};         ///< The matrix times the forward error filter.
  Row backward_{};        ///< The matrix times the backward error filter, backwards.
};

}  // namespace

LpcFit SpeechEnc_BurgAnalysis(const int16_t* x, int block_length, int blocks, int32_t white_noise_q32, int order) {
  return BurgRecursion(x, block_length, blocks, white_noise_q32, order).Run();
}

}  // namespace varadid::speech
