// Polyphase FIR interpolators. They do not band-limit: the chains give them signals that fill half their band at most.

#include <array>

#include "signal/fixed_point.h"
#include "signal/resampler/siglib_resample_blocks.h"

namespace vozerididozirar {
namespace {

using Taps8 = std::array<int16_t, 8>;
using Taps9 = std::array<int16_t, 9>;

/// Two outputs that lie symmetrically in their block, so that one uses the taps of the other backwards.
struct MirroredPhase {
  int first_input;
  Taps9 taps_q15;
};

constexpr std::array<Taps8, 2> k48To32Q15 = {{
    {778, -2050, 1087, 23285, 12903, -3783, 441, 222},
    {222, 441, -3783, 12903, 23285, 1087, -2050, 778},
}};

constexpr std::array<Taps8, 3> k32To24Q15 = {{
    {767, -2362, 2434, 24406, 10620, -3838, 721, 90},
    {386, -381, -2646, 19062, 19062, -2646, -381, 386},
    {90, 721, -3838, 10620, 24406, 2434, -2362, 767},
}};

constexpr std::array<MirroredPhase, 4> k44To32 = {{
    {0, {117, -669, 2245, -6183, 26267, 13529, -3245, 845, -138}},
    {2, {-101, 612, -2283, 8532, 29790, -5138, 1789, -524, 91}},
    {3, {50, -292, 1016, -3064, 32010, 3933, -1147, 315, -53}},
    {5, {-156, 974, -3863, 18603, 21691, -6246, 2353, -712, 126}},
}};

constexpr std::array<MirroredPhase, 5> k32To22 = {{
    {0, {127, -712, 2359, -6333, 23456, 16775, -3695, 945, -154}},
    {2, {-39, 230, -830, 2785, 32366, -2324, 760, -218, 38}},
    {3, {117, -663, 2222, -6133, 26634, 13070, -3174, 831, -137}},
    {5, {-77, 457, -1677, 5958, 31175, -4136, 1405, -408, 71}},
    {6, {98, -560, 1900, -5406, 29240, 9423, -2480, 663, -110}},
}};

constexpr int64_t kOffsetQ15 = 1 << 14;

/// Offset Q15; `step` is 1 or -1.
template <size_t kTaps>
int64_t Interpolate(const std::array<int16_t, kTaps>& taps_q15, const int32_t* in, int step) {
  int64_t sum = kOffsetQ15;
  for (int j = 0; j < static_cast<int>(kTaps); ++j) sum += int64_t{taps_q15[j]} * in[j * step];
  return sum;
}

void Store(int64_t offset_q15, int32_t& out) { out = Saturate32(offset_q15); }
void Store(int64_t offset_q15, int16_t& out) { out = Saturate16(offset_q15 >> 15); }

/// One more input than outputs per block: each output starts one input after the last.
template <size_t kOut>
void DropOnePerBlock(const std::array<Taps8, kOut>& phases, const int32_t* in, int32_t* out, int blocks) {
  for (; blocks > 0; --blocks, ++in) {
    for (const Taps8& taps_q15 : phases) Store(Interpolate(taps_q15, in++, 1), *out++);
  }
}

/// The first output of a block coincides with an input; the others pair up around the middle of the block.
template <int kIn, int kOut, typename Out>
void ConvertMirrored(const std::array<MirroredPhase, kOut / 2>& phases, const int32_t* in, Out* out, int blocks) {
  constexpr int kCoinciding = 3;
  constexpr int kLastInput = kIn + 2 * kCoinciding;
  for (; blocks > 0; --blocks, in += kIn, out += kOut) {
    Store((int64_t{in[kCoinciding]} << 15) + kOffsetQ15, out[0]);
    for (int i = 1; i <= kOut / 2; ++i) {
      const auto& [first_input, taps_q15] = phases[i - 1];
      Store(Interpolate(taps_q15, in + first_input, 1), out[i]);
      if (kOut - i != i) Store(Interpolate(taps_q15, in + kLastInput - first_input, -1), out[kOut - i]);
    }
  }
}

}  // namespace

void SigLib_Fraction48To32(const int32_t* in, int32_t* out, int blocks) {
  DropOnePerBlock(k48To32Q15, in, out, blocks);
}

void SigLib_Fraction32To24(const int32_t* in, int32_t* out, int blocks) {
  DropOnePerBlock(k32To24Q15, in, out, blocks);
}

void SigLib_Fraction44To32(const int32_t* in, int32_t* out, int blocks) {
  ConvertMirrored<11, 8>(k44To32, in, out, blocks);
}

void SigLib_Fraction32To22(const int32_t* in, int32_t* out, int blocks) {
  ConvertMirrored<16, 11>(k32To22, in, out, blocks);
}

void SigLib_Fraction32To22Short(const int32_t* in, int16_t* out, int blocks) {
  ConvertMirrored<16, 11>(k32To22, in, out, blocks);
}

}  // namespace vozerididozirar
