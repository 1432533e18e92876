#pragma once

#include <cstdint>

namespace vozerididozirar {

/// The RMS level of everything added since the last reading.
class RmsMeter {
 public:
  /// The reading for silence, or for no audio at all.
  static constexpr int kSilenceDb = 127;

  /// Adds `count` samples that lie `stride` apart.
  void Accumulate(const int16_t* samples, int count, int stride = 1);
  void AccumulateSilence(int count) { count_ += count; }

  /// The level in whole dB below full scale, 0 to kSilenceDb. Clears the meter.
  int TakeLevel();
  void Clear() { *this = {}; }

 private:
  float sum_of_squares_ = 0;
  int64_t count_ = 0;  // 32 bits would overflow within hours when nobody takes a reading.
};

}  // namespace vozerididozirar
