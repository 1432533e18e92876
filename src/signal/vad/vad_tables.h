#pragma once

#include <cstdint>

#include "signal/vad/vad_model.h"

namespace vozerididozirar {

/// The trained mixtures that a detector starts from, per band: weight, mean and deviation of each component.
inline constexpr VadMixture kVadInitialNoise[kVadBands] = {
    {{{34, 6738, 378}, {94, 7646, 474}}}, {{{62, 4892, 1064}, {66, 3863, 697}}}, {{{72, 7065, 493}, {56, 7820, 475}}},
    {{{66, 6715, 582}, {62, 7266, 688}}}, {{{53, 6771, 688}, {75, 5020, 421}}},  {{{25, 3369, 593}, {103, 4362, 455}}},
};

inline constexpr VadMixture kVadInitialSpeech[kVadBands] = {
    {{{48, 8306, 555}, {80, 9473, 509}}},   {{{82, 10085, 505}, {46, 9571, 828}}},
    {{{45, 10078, 567}, {83, 10879, 492}}}, {{{87, 11823, 524}, {41, 7581, 1540}}},
    {{{50, 11843, 585}, {78, 8180, 1079}}}, {{{47, 6309, 1231}, {81, 7483, 850}}},
};

struct VadBandRules {
  int16_t sum_weight;  ///< Of the band's likelihood ratio in the test over all bands.
  int16_t min_separation_q5;
  int16_t max_speech_mean_q7;
  int16_t max_noise_mean_q7;
};

inline constexpr VadBandRules kVadBandRules[kVadBands] = {
    {6, 544, 11392, 9216},  {8, 544, 11392, 9088},  {10, 576, 11520, 8960},
    {12, 576, 11520, 8832}, {14, 576, 11520, 8704}, {16, 576, 11520, 8576},
};

struct VadThresholds {
  int16_t short_hangover_frames;
  int16_t long_hangover_frames;
  int16_t band;
  int16_t total;
};

/// Per mode, for frames of 10, 20 and 30 ms.
inline constexpr VadThresholds kVadThresholds[kVadModes][3] = {
    {{8, 14, 24, 57}, {4, 7, 21, 48}, {3, 5, 24, 57}},
    {{8, 14, 37, 100}, {4, 7, 32, 80}, {3, 5, 37, 100}},
    {{6, 9, 82, 285}, {3, 5, 78, 260}, {2, 3, 82, 285}},
    {{6, 9, 94, 1100}, {3, 5, 94, 1050}, {2, 3, 94, 1100}},
};

}  // namespace vozerididozirar
