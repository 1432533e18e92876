#pragma once

#include <cstdint>

namespace vozerididozirar {

/// Words in the state of the two filters below, zeroed by the owner at the start of a signal.
inline constexpr int kResampleBy2StateWords = 8;

/// Writes `length` / 2 samples, saturated.
void SigLib_DownsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state);

/// Writes 2 * `length` samples, saturated.
void SigLib_UpsampleBy2(const int16_t* in, int length, int16_t* out, int32_t* state);

/// What one call of a 10 ms converter reads, writes and needs. The state is reset once and then carries one signal from
/// frame to frame; the scratch area carries nothing. "22" stands for 22000 Hz.
struct ResampleChainSizes {
  int in_samples;
  int out_samples;
  int state_words;
  int scratch_words;
};

inline constexpr int kMaxResampleStateWords = 40;
inline constexpr int kMaxResampleScratchWords = 496;

inline constexpr ResampleChainSizes kResample16To22{160, 220, 16, 88};
void SigLib_Resample16To22(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample16To22(int32_t* state);

inline constexpr ResampleChainSizes kResample22To16{220, 160, 24, 104};
void SigLib_Resample22To16(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample22To16(int32_t* state);

inline constexpr ResampleChainSizes kResample22To8{220, 80, 32, 126};
void SigLib_Resample22To8(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample22To8(int32_t* state);

inline constexpr ResampleChainSizes kResample8To22{80, 220, 24, 98};
void SigLib_Resample8To22(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample8To22(int32_t* state);

inline constexpr ResampleChainSizes kResample16To48{160, 480, 24, 336};
void SigLib_Resample16To48(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample16To48(int32_t* state);

inline constexpr ResampleChainSizes kResample48To16{480, 160, 32, 496};
void SigLib_Resample48To16(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample48To16(int32_t* state);

inline constexpr ResampleChainSizes kResample48To8{480, 80, 40, 496};
void SigLib_Resample48To8(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample48To8(int32_t* state);

inline constexpr ResampleChainSizes kResample8To48{80, 480, 32, 424};
void SigLib_Resample8To48(const int16_t* in, int16_t* out, int32_t* state, int32_t* scratch);
void SigLib_ResetResample8To48(int32_t* state);

}  // namespace vozerididozirar
