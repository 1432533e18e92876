/*
 * Runs the preset reverb core as an effect that changes 16-bit samples in place. Process rebuilds
 * the filters through Reset whenever the rate or the channel count changes, so the first block it
 * accepts creates them. New parameters and presets are only stored in the core, and reach the
 * filters with the next Reset.
 */
#include <new>

#include "effects/effect_base.h"
#include "effects/effects.h"
#include "effects/preset_reverb_core.h"

namespace varadid {
namespace {

class EReverbEx final : public EffectBase<IReverb> {
 public:
  EReverbEx() {
    prv_init(core_);
    prv_set_preset(core_, 0);
  }

  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int /*bits_per_sample*/) override {
    if (!IsEnabled() || !samples || !IsEffectRate(sample_rate_hz) || channels < 1 || channels > 2) return 0;
    if (sample_rate_hz != sample_rate_hz_ || channels != channels_) {
      sample_rate_hz_ = sample_rate_hz;
      channels_ = channels;
      Reset();
    }
    // Takes whole 10 ms chunks: of 1000 mono samples at 44100 Hz two chunks of 441 are processed,
    // and the last 118 stay as they came.
    const int chunk_frames = sample_rate_hz / 100;
    prv_process(core_, samples, count / channels / chunk_frames * chunk_frames);
    return 0;
  }

  void Reset() override {
    if (IsEnabled() && IsCreated()) prv_configure(core_, sample_rate_hz_, channels_);
  }

  bool IsCreated() override { return channels_ > 0; }

  void SetParam(float, float, float, float, float, float, float) override {}

  void SetExParam(double room_size, double pre_delay_ms, double reverberance, double hf_damping, double tone_low,
                  double tone_high, double wet_gain_db, double dry_gain_db, double stereo_width) override {
    // Until a block has set the channel count, these values are dropped, while SetPreset is heeded
    // from the start.
    if (!IsCreated()) return;
    prv_set_params(core_, {room_size, pre_delay_ms, reverberance, hf_damping, tone_low, tone_high, wet_gain_db,
                           dry_gain_db, stereo_width});
  }

  void SetPreset(int index) override { prv_set_preset(core_, index); }

 private:
  PresetReverbCore core_;  // Its parameters outlast every rebuild of its filters.
  int sample_rate_hz_ = 0;
  int channels_ = 0;
};

}  // namespace

IReverb* CreateReverbEx() { return new (std::nothrow) EReverbEx; }

}  // namespace varadid
