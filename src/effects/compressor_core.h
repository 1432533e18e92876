#pragma once

#include <array>
#include <cstdint>

/// A fixed-point compressor for one channel. It looks 3 ms ahead, and hears high frequencies as louder.
namespace varadid {

struct CompressorSettings {
  int32_t sampleRate;  ///< An effect rate.
  int32_t thresholdDb;
  int32_t makeupFlag;  ///< 1 brings a full-scale input back up to just below full scale.
  int32_t ratioIndex;  ///< 0 to 3 for 2, 4, 6 and 10 to 1; 4 for a limiter.
  int32_t knee;        ///< 1 for a soft knee, 3 dB to either side.
  int32_t releaseMs;
  int32_t attackMs;  ///< 0 is instant.
};

struct CompressorState {
  int32_t makeup_q24;
  std::array<int32_t, 66> gains_q24;  ///< At levels of 0 to 64 sixty-fourths, and at four times full scale.
  int32_t gain_q24;
  int32_t hold;
  int32_t release_q24;
  int32_t attack_q24;

  std::array<int32_t, 2> side_poles_q24;
  std::array<int32_t, 2> side_outputs;
  int32_t last_input;

  std::array<int32_t, 960> ring;
  int32_t lookahead;
  int32_t write_index;
  int32_t read_index;
};

/// 10^(dB / 20), both in Q16.
int32_t cmp_db_to_gain(int32_t db_q16);

int32_t cmp_init(CompressorState& state, const CompressorSettings& settings);

/// In place, on samples in 16-bit units.
int32_t cmp_process(int32_t* samples, int32_t count, CompressorState& state);

}  // namespace varadid
