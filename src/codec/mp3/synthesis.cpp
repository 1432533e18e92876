#include "codec/mp3/synthesis.h"

#include <algorithm>
#include <cstdlib>

#include "codec/mp3/arithmetic.h"
#include "codec/mp3/standard_tables.h"

namespace varadid::mp3 {
namespace {

constexpr int kTaps = 16;
constexpr int kPresets = 8;

using SubbandGains = std::array<int32_t, kSubbands>;

struct GainRun {
  int quarter_octaves_down;
  int subbands;
};

constexpr SubbandGains MakeGainsQ31(std::initializer_list<GainRun> runs) {
  constexpr int32_t kUnityQ31 = 0x7FFFFF80;
  SubbandGains gains{};
  auto next = gains.begin();
  for (const auto& [down, subbands] : runs) {
    next = std::fill_n(next, subbands, down == 0 ? kUnityQ31 : ToFixed(math::Exp2(-down / 4.0), 31));
  }
  return gains;
}

constexpr SubbandGains kPresetGainsQ31[kPresets] = {
    MakeGainsQ31({{0, 32}}),
    MakeGainsQ31({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 28}}),
    MakeGainsQ31({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 3}, {2, 7}, {1, 1}, {0, 17}}),
    MakeGainsQ31({{4, 1}, {2, 2}, {1, 1}, {0, 3}, {2, 8}, {6, 17}}),
    MakeGainsQ31({{0, 1}, {4, 2}, {6, 4}, {2, 7}, {1, 1}, {0, 17}}),
    MakeGainsQ31({{0, 1}, {6, 6}, {2, 7}, {1, 1}, {0, 17}}),
    MakeGainsQ31({{6, 1}, {4, 2}, {0, 11}, {1, 1}, {2, 17}}),
    MakeGainsQ31({{0, 32}}),
};

/// The standard's 64 values per slot are its 32 DCT outputs, mirrored and negated. These are the taps of each output
/// sample by the age of the slot, with those signs.
constexpr auto kTapsQ30 = MakeTable<kSubbands>([](int sample) {
  return MakeTable<kTaps>([sample](int age) {
    const int sign = age % 2 || sample > 16 ? -1 : sample < 16 ? 1 : 0;
    return sign * kSynthesisWindowQ16[sample + kSubbands * age] * (1 << 14);
  });
});

/// Moves one time slot from the sub-bands into the ring, from Q24 to Q23.
void Mp3Dec_Equalize(const Spectrum& subband_samples, int time, int preset, int32_t* slot) {
  for (int subband = 0; subband < kSubbands; ++subband) {
    const int32_t sample = subband_samples[subband * kSubbandLines + time];
    slot[subband] = RoundingShiftRight(preset == 0 ? sample : MulQ31(sample, kPresetGainsQ31[preset][subband]), 1);
  }
}

/// x[m] = sum of x[k] cos(pi m (2k + 1) / 2N), in place: butterflies, two transforms of half the size, and a merge.
template <int kSize>
void Dct(int32_t* x) {
  constexpr int kHalf = kSize / 2;
  static constexpr auto kHalfSecantQ27 =
      MakeTable<kHalf>([](int k) { return ToFixed(0.5 / math::CosTurns((2 * k + 1) / (4.0 * kSize)), 27); });
  int32_t even[kHalf];
  int32_t odd[kHalf + 1] = {};
  for (int k = 0; k < kHalf; ++k) {
    even[k] = Add(x[k], x[kSize - 1 - k]);
    odd[k] = MulShiftRight32(Sub(x[k], x[kSize - 1 - k]), kHalfSecantQ27[k], 27);
  }
  if constexpr (kHalf > 1) {
    Dct<kHalf>(even);
    Dct<kHalf>(odd);
  }
  for (int m = 0; m < kHalf; ++m) {
    x[2 * m] = even[m];
    x[2 * m + 1] = Add(odd[m], odd[m + 1]);
  }
}

/// 32 output samples of the newest slot and the 15 behind it.
void Mp3Dec_Window(const int32_t* slots, int stride, int16_t* output) {
  for (int sample = 0; sample < kSubbands; ++sample) {
    const int odd_age_index = std::abs(16 - sample);
    const int even_age_index = (kSubbands - odd_age_index) % kSubbands;
    const auto& taps = kTapsQ30[sample];
    int64_t sum_q21 = 1 << 5;
    for (int age = 0; age < kTaps; age += 2) {
      sum_q21 += int64_t{slots[kSubbands * age + even_age_index]} * taps[age] >> 32;
      sum_q21 += int64_t{slots[kSubbands * (age + 1) + odd_age_index]} * taps[age + 1] >> 32;
    }
    output[sample * stride] = Saturate16(sum_q21 >> 6);
  }
}

}  // namespace

void Mp3Dec_Synthesis(Mp3DecChannel& channel, int stride, int equalizer, int16_t* output) {
  for (int time = 0; time < kSubbandLines; ++time) {
    int32_t* const slot = &channel.ring[(kSubbandLines - 1 - time) * kSubbands];
    Mp3Dec_Equalize(channel.spectrum, time, equalizer & (kPresets - 1), slot);
    Dct<kSubbands>(slot);
    Mp3Dec_Window(slot, stride, output + time * kSubbands * stride);
  }
  std::copy_n(channel.ring.begin(), kHistoryWords, channel.ring.begin() + kLines);
}

}  // namespace varadid::mp3
