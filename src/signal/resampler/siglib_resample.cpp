// The 10 ms converters. Each stage leaves its output high enough in the scratch area for the next one to write below
// it, and the 22 kHz chains work in pieces to keep that area small.

#include "signal/resampler/siglib_resample.h"

#include <algorithm>

#include "signal/resampler/siglib_resample_blocks.h"

namespace vozerididozirar {
namespace {

/// Puts the end of the previous piece in front of `words`, keeps the end of this one, and returns the joined start.
const int32_t* JoinHistory(int32_t* history, int32_t* words, int count) {
  int32_t* const joined = words - kFractionHistoryWords;
  std::copy_n(history, kFractionHistoryWords, joined);
  std::copy_n(joined + count, kFractionHistoryWords, history);
  return joined;
}

}  // namespace

// 16 -> 32 -> 22
void SigLib_Resample16To22(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  for (int piece = 0; piece < 4; ++piece, in += 40, out += 55) {
    SigLib_DoubleShortToInt(in, 40, scratch + 8, state);
    SigLib_Fraction32To22Short(JoinHistory(state + 8, scratch + 8, 80), out, 5);
  }
}

// 22 -> 44 -> 32 -> 16
void SigLib_Resample22To16(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  for (int piece = 0; piece < 5; ++piece, in += 44, out += 32) {
    SigLib_DoubleShortToInt(in, 44, scratch + 16, state);
    SigLib_Fraction44To32(JoinHistory(state + 8, scratch + 16, 88), scratch, 8);
    SigLib_HalveIntToShort(scratch, 64, out, state + 16);
  }
}

// 22 -> 16 -> 8
void SigLib_Resample22To8(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  for (int piece = 0; piece < 2; ++piece, in += 110, out += 40) {
    SigLib_LowPassShortToInt(in, 110, scratch + 16, state);
    SigLib_Fraction44To32(JoinHistory(state + 16, scratch + 16, 110), scratch, 10);
    SigLib_HalveIntToShort(scratch, 80, out, state + 24);
  }
}

// 8 -> 16 -> 11 -> 22
void SigLib_Resample8To22(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  for (int piece = 0; piece < 2; ++piece, in += 40, out += 110) {
    SigLib_DoubleShortToInt(in, 40, scratch + 18, state);
    SigLib_Fraction32To22(JoinHistory(state + 8, scratch + 18, 80), scratch, 5);
    SigLib_DoubleIntToShort(scratch, 55, out, state + 16);
  }
}

// 16 -> 32 -> 24 -> 48
void SigLib_Resample16To48(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  SigLib_DoubleShortToInt(in, 160, scratch + 16, state);
  SigLib_Fraction32To24(JoinHistory(state + 8, scratch + 16, 320), scratch, 80);
  SigLib_DoubleIntToShort(scratch, 240, out, state + 16);
}

// 48 -> 32 -> 16
void SigLib_Resample48To16(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  SigLib_LowPassShortToInt(in, 480, scratch + 16, state);
  SigLib_Fraction48To32(JoinHistory(state + 16, scratch + 16, 480), scratch, 160);
  SigLib_HalveIntToShort(scratch, 320, out, state + 24);
}

// 48 -> 24 -> 16 -> 8
void SigLib_Resample48To8(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  SigLib_HalveShortToInt(in, 480, scratch + 256, state);
  SigLib_LowPassIntToInt(scratch + 256, 240, scratch + 16, state + 8);
  SigLib_Fraction48To32(JoinHistory(state + 24, scratch + 16, 240), scratch, 80);
  SigLib_HalveIntToShort(scratch, 160, out, state + 32);
}

// 8 -> 16 -> 12 -> 24 -> 48
void SigLib_Resample8To48(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch) {
  SigLib_DoubleShortToInt(in, 80, scratch + 264, state);
  SigLib_Fraction32To24(JoinHistory(state + 8, scratch + 264, 160), scratch + 240, 40);
  SigLib_DoubleIntToInt(scratch + 240, 120, scratch, state + 16);
  SigLib_DoubleIntToShort(scratch, 240, out, state + 24);
}

void SigLib_ResetResample16To22(int32_t* state) { std::fill_n(state, kResample16To22.state_words, 0); }
void SigLib_ResetResample22To16(int32_t* state) { std::fill_n(state, kResample22To16.state_words, 0); }
void SigLib_ResetResample22To8(int32_t* state) { std::fill_n(state, kResample22To8.state_words, 0); }
void SigLib_ResetResample8To22(int32_t* state) { std::fill_n(state, kResample8To22.state_words, 0); }
void SigLib_ResetResample16To48(int32_t* state) { std::fill_n(state, kResample16To48.state_words, 0); }
void SigLib_ResetResample48To16(int32_t* state) { std::fill_n(state, kResample48To16.state_words, 0); }
void SigLib_ResetResample48To8(int32_t* state) { std::fill_n(state, kResample48To8.state_words, 0); }
void SigLib_ResetResample8To48(int32_t* state) { std::fill_n(state, kResample8To48.state_words, 0); }

}  // namespace vozerididozirar
