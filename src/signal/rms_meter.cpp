#include "signal/rms_meter.h"

#include <algorithm>
#include <cmath>

namespace vozerididozirar {

void RmsMeter::Accumulate(const int16_t* samples, int count, int stride) {
  for (int i = 0; i < count; ++i) {
    const int32_t sample = samples[i * stride];
    sum_of_squares_ += static_cast<float>(sample * sample);
  }
  count_ += count;
}

int RmsMeter::TakeLevel() {
  constexpr float kFullScaleSquared = 32768.0f * 32768.0f;
  const float sum = sum_of_squares_;
  const int64_t count = count_;
  Clear();
  if (count <= 0 || sum == 0) return kSilenceDb;

  const float mean_square = sum / (static_cast<float>(count) * kFullScaleSquared);
  const float level_db = std::max<float>(static_cast<float>(10 * std::log10(double{mean_square})), -kSilenceDb);
  return static_cast<int>(0.5 - level_db);
}

}  // namespace vozerididozirar
