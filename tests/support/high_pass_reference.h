#pragma once

#include <cstdint>
#include <vector>

namespace reference {

/// A slow, literal model of the capture high-pass section (and of the engine's spare copy of it), one sample at a time
/// in wide integers: feedback from the two previous outputs kept with 13 extra fractional bits, output rounded in Q12
/// and saturated.
class HighPass {
 public:
  /// `narrow` picks the section for 8 kHz processing; every other rate filters its 0-8 kHz band with the other one.
  explicit HighPass(bool narrow);

  /// Filters `samples` in place, carrying the history from the previous call.
  void Filter(int16_t* samples, int count);

 private:
  int32_t b0_, b1_, b2_, minus_a1_, minus_a2_;
  // The previous output and the one before it, each as a high part and a fraction; the last two inputs.
  int64_t y_high_[2] = {0, 0};
  int64_t y_low_[2] = {0, 0};
  int64_t x_[2] = {0, 0};
};

}  // namespace reference
