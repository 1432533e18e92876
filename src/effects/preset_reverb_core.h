#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/delay_line.h"

/// A mono or stereo reverb of parallel comb filters and all-passes in series, behind a pre-delay.
/// One thread at a time; only prv_configure allocates.
namespace varadid {

/// Percentages run from 0 to 100, gains from -20 to 10 dB, and the pre-delay up to 200 ms.
struct ReverbExParams {
  double room_size_percent;
  double pre_delay_ms;
  double reverberance_percent;
  double hf_damping_percent;
  double tone_low_percent;
  double tone_high_percent;
  double wet_gain_db;
  double dry_gain_db;
  double stereo_width_percent;
  bool wet_only = false;
};

struct ReverbPreset {
  const char* name;
  ReverbExParams params;
};

extern const std::array<ReverbPreset, 10> kReverbPresets;

/// The way from one input channel to one output channel.
class ReverbFilterBank {
 public:
  /// `detune`, from 0 to 1, makes the filters of the right output a little unlike those of the left.
  ReverbFilterBank(int sample_rate_hz, const ReverbExParams& params, double detune);

  float Process(float sample);

 private:
  struct Comb {
    DelayLine line;
    Damper damper;
  };
  struct OnePole {
    float Process(float sample);

    double b0, b1, a1;
    double last_in = 0;
    double last_out = 0;
  };

  std::array<Comb, 8> combs_;
  std::array<DelayLine, 4> all_passes_;
  OnePole high_pass_;
  OnePole low_pass_;
  float feedback_;
  float wet_gain_;
};

struct PresetReverbCore {
  struct Channel {
    DelayLine input;  ///< The current sample, and the pre-delay before it.
    std::vector<ReverbFilterBank> banks;
  };

  ReverbExParams params;
  std::vector<Channel> channels;
};

/// Leaves the core with the preset "Default" and no filters.
void prv_init(PresetReverbCore& core);

/// False, and no change, for a value outside its range. The dry gain acts at once, the rest from prv_configure on.
bool prv_set_params(PresetReverbCore& core, const ReverbExParams& params);
bool prv_set_preset(PresetReverbCore& core, int index);

/// Builds silent filters for an effect rate and one or two channels.
void prv_configure(PresetReverbCore& core, int sample_rate_hz, int channels);

void prv_process(PresetReverbCore& core, int16_t* samples, int frames);

}  // namespace varadid
