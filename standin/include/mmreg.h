// The records that describe an audio format.
#pragma once

#include <objbase.h>

inline constexpr WORD WAVE_FORMAT_PCM = 1;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;  // The bytes that follow.
};

struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD valid_bits;
  DWORD dwChannelMask;
  GUID SubFormat;
};

#pragma pack(pop)
