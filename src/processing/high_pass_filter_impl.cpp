#include "processing/high_pass_filter_impl.h"

#include <new>
#include <span>

#include "signal/fixed_point.h"

namespace vozerididozirar {

/// One channel's filter and its history.
class HighPassSection {
 public:
  /// In Q12; the feedback terms are negated.
  struct Coefficients {
    int32_t b0, b1, b2, minus_a1, minus_a2;
  };
  static constexpr Coefficients kFor8kHz = {3798, -7596, 3798, 7807, -3733};
  static constexpr Coefficients kFor16kHz = {4012, -8024, 4012, 8002, -3913};

  explicit HighPassSection(const Coefficients& coefficients = kFor16kHz) : coefficients_(coefficients) {}

  void Filter(std::span<int16_t> samples) {
    const auto [b0, b1, b2, minus_a1, minus_a2] = coefficients_;
    for (int16_t& sample : samples) {
      const int32_t fractions = (y1_.low * minus_a1 + y2_.low * minus_a2) >> 15;
      const int32_t feedback_q12 = (fractions + y1_.high * minus_a1 + y2_.high * minus_a2) * 2;
      const int32_t output_q12 = feedback_q12 + sample * b0 + x1_ * b1 + x2_ * b2;
      x2_ = x1_;
      x1_ = sample;
      y2_ = y1_;
      y1_ = {output_q12 >> 13, (output_q12 & 0x1FFF) * 4};
      sample = Saturate16((output_q12 + 2048) >> 12);
    }
  }

 private:
  /// Half of a past output, with a Q15 fraction: poles this close to 1 need the precision. Clipped input overshoots to
  /// more than twice full scale, so `high` does not fit 16 bits.
  struct PastOutput {
    int32_t high = 0;
    int32_t low = 0;
  };

  Coefficients coefficients_;
  int32_t x1_ = 0;
  int32_t x2_ = 0;
  PastOutput y1_;
  PastOutput y2_;
};

ProcessingError HighPassFilterImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  for (int channel = 0; channel < handle_count(); ++channel) {
    core_at(channel)->Filter(std::span(audio.Int16BandsOfChannel(channel)[0], audio.frames_per_band()));
  }
  return kProcOk;
}

void* HighPassFilterImpl::NewHandle() { return new (std::nothrow) HighPassSection; }

int HighPassFilterImpl::SetUpHandle(void* handle) {
  const bool narrow = module_.processing_rate_hz() == 8000;
  *AsCore(handle) = HighPassSection(narrow ? HighPassSection::kFor8kHz : HighPassSection::kFor16kHz);
  return 0;
}

void HighPassFilterImpl::FreeHandle(void* handle) { delete AsCore(handle); }

}  // namespace vozerididozirar
