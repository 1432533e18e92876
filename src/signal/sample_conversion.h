#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

// Samples come in three forms: int16, "scaled" floats in the int16 range, and "unit" floats in -1 .. 1. The two halves
// of the range scale separately, so that both 32767 and -32768 are full scale.

namespace vozerididozirar {

inline float ScaledToUnitFloat(float x) { return x * (x > 0 ? 1.0f / 32767 : 1.0f / 32768); }
inline float UnitToScaledFloat(float x) { return x * (x > 0 ? 32767.0f : 32768.0f); }
inline float Int16ToUnitFloat(int16_t x) { return ScaledToUnitFloat(x); }

/// Rounds halves away from zero and saturates. Not-a-number gives silence.
inline int16_t ScaledFloatToInt16(float x) {
  if (x >= 32766.5f) return INT16_MAX;
  if (x <= -32767.5f) return INT16_MIN;
  return std::isnan(x) ? int16_t{0} : static_cast<int16_t>(x + std::copysign(0.5f, x));
}

inline int16_t UnitFloatToInt16(float x) { return ScaledFloatToInt16(UnitToScaledFloat(x)); }

// The same for arrays. Those from float to float may work in place.
void ScaledToUnitFloat(const float* source, size_t count, float* destination);
void UnitToScaledFloat(const float* source, size_t count, float* destination);
void Int16ToUnitFloat(const int16_t* source, size_t count, float* destination);
void ScaledFloatToInt16(const float* source, size_t count, int16_t* destination);
void UnitFloatToInt16(const float* source, size_t count, int16_t* destination);

/// Splits `frames` sample frames into one array per channel.
template <typename T>
void Deinterleave(const T* interleaved, int frames, int channels, T* const* planar) {
  for (int channel = 0; channel < channels; ++channel) {
    T* destination = planar[channel];
    for (int i = 0; i < frames; ++i) destination[i] = interleaved[i * channels + channel];
  }
}

/// Joins one array per channel into `frames` sample frames.
template <typename T>
void Interleave(const T* const* planar, int frames, int channels, T* interleaved) {
  for (int channel = 0; channel < channels; ++channel) {
    const T* source = planar[channel];
    for (int i = 0; i < frames; ++i) interleaved[i * channels + channel] = source[i];
  }
}

}  // namespace vozerididozirar
