#pragma once

#include <array>

/// The speech analysis works on blocks of 30 ms at 16 kHz, split into two bands at 8 kHz. Its routines are plain
/// functions; every state belongs to the caller, who initialises it once and carries it from block to block.
namespace vozerididozirar {

inline constexpr int kSpeechBlockSamples = 480;
inline constexpr int kSpeechBandSamples = kSpeechBlockSamples / 2;
inline constexpr int kSpeechLookAhead = 24;
inline constexpr int kPitchSubFrames = 4;
inline constexpr int kPitchSubFrameSamples = kSpeechBandSamples / kPitchSubFrames;

using SpeechBand = std::array<double, kSpeechBandSamples>;
/// A band followed by its look-ahead.
using ExtendedSpeechBand = std::array<double, kSpeechBandSamples + kSpeechLookAhead>;
/// A lag, in samples of a band, or a gain for each sub-frame.
using PerSubFrame = std::array<double, kPitchSubFrames>;

}  // namespace vozerididozirar
