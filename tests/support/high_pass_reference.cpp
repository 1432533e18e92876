#include "support/high_pass_reference.h"

namespace reference {

HighPass::HighPass(bool narrow) {
  if (narrow) {
    b0_ = 3798, b1_ = -7596, b2_ = 3798, minus_a1_ = 7807, minus_a2_ = -3733;
  } else {
    b0_ = 4012, b1_ = -8024, b2_ = 4012, minus_a1_ = 8002, minus_a2_ = -3913;
  }
}

void HighPass::Filter(int16_t* samples, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t s = samples[i];
    // Wide integers and floor division stand for 32-bit words and arithmetic shifts: no value here comes near 2^31.
    int64_t t = (y_low_[0] * minus_a1_ + y_low_[1] * minus_a2_) >> 15;
    t = (t + y_high_[0] * minus_a1_ + y_high_[1] * minus_a2_) * 2;
    t = t + s * b0_ + x_[0] * b1_ + x_[1] * b2_;
    x_[1] = x_[0];
    x_[0] = s;
    y_high_[1] = y_high_[0];
    y_low_[1] = y_low_[0];
    // The high part is half the output, which a clipped input can push past 16 bits: kept whole, so that a full-scale
    // step does not wrap the filter's memory into a burst of noise.
    y_high_[0] = t >> 13;
    y_low_[0] = (t - y_high_[0] * 8192) * 4;
    int64_t out = t + 2048;
    if (out > 134217727) out = 134217727;
    if (out < -134217728) out = -134217728;
    samples[i] = static_cast<int16_t>(out >> 12);
  }
}

}  // namespace reference
