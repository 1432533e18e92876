/*
 * Quantises the subframe gains on a logarithmic scale and decodes them again. Both directions
 * advance a running level that the caller keeps between calls, and both turn it into a gain
 * through GainQ16.
 */
#include "codec/speech/common/gains.h"

#include <algorithm>

#include "codec/speech/common/arithmetic.h"

namespace varadid::speech {
namespace {

constexpr int32_t kLowestLogQ7 = 2176;  // A gain of 2 in Q16.
// Just under 31 octaves, so the gain still fits a signed 32-bit integer.
constexpr int32_t kHighestLogQ7 = 3967;
constexpr int32_t kLogPerLevelQ23 = 27 * kOneQ16 + 5201;
constexpr int32_t kLevelsPerLogQ9 = 2420;

int32_t GainQ16(int32_t level) {
  return SpeechCodec_Log2Lin(std::min(mlaww(kLowestLogQ7, kLogPerLevelQ23, level), kHighestLogQ7));
}

}  // namespace

PerSubframe<int32_t> SpeechCodec_GainsQuant(PerSubframe<int32_t>& gains_q16, int32_t& level, bool conditional) {
  PerSubframe<int32_t> indices;
  for (int k = 0; k < kSubframes; ++k) {
    int32_t wanted = mulwb(kLevelsPerLogQ9, SpeechCodec_Lin2Log(gains_q16[k]) - kLowestLogQ7);
    if (wanted < level) ++wanted;  // Rounding towards the previous level gives hysteresis.

    if (k == 0 && !conditional) {
      // From level 50, a wanted level of 10 becomes 46.
      level = indices[k] = std::max(std::clamp(wanted, 0, kGainLevels - 1), level + kMinGainStep);
    } else {
      // A gain of 4.0 wants level 4; coming from level 10 it is rounded up to 5, the step of -5 is
      // held at -4, and level 6 goes out as index 0.
      const int32_t step = std::clamp(wanted - level, kMinGainStep, kMaxGainStep);
      level += step;
      indices[k] = step - kMinGainStep;
    }
    gains_q16[k] = GainQ16(level);
  }
  return indices;
}

PerSubframe<int32_t> SpeechCodec_GainsDequant(const PerSubframe<int32_t>& indices, int32_t& level, bool conditional) {
  PerSubframe<int32_t> gains_q16;
  for (int k = 0; k < kSubframes; ++k) {
    level = k == 0 && !conditional ? indices[k] : level + indices[k] + kMinGainStep;
    gains_q16[k] = GainQ16(level);
  }
  return gains_q16;
}

}  // namespace varadid::speech
