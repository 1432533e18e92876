#pragma once

#include <cstdint>
#include <memory>

#include "effects/effects.h"

namespace varadid {

/// The chain of voice effects: the voice changer, then one reverb of either kind. One thread at a time.
/// An effect exists only while it is on, so of its settings only the semitones and the preset outlast it.
class CAudioDspProcessor {
 public:
  /// Gives the reverb's result. A step that is off gives 0.
  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int bits);
  int ProcessVoiceChanger(int16_t* samples, int count, int sample_rate_hz, int channels, int bits);
  int ProcessReverb(int16_t* samples, int count, int sample_rate_hz, int channels, int bits);
  void Reset();

  bool IsVoiceChangerEnabled() const { return voice_changer_ != nullptr; }
  bool IsReverbEnabled() const { return reverb_ != nullptr; }

  void SetVoiceChangerEnable(bool on);
  /// Both act on the one reverb: the first to switch it on decides its kind, and either switches it off.
  void SetReverbEnable(bool on);
  void SetReverbExEnable(bool on);

  /// These tell whether there was an effect to receive the setting.
  bool SetSemitone(float semitones);
  bool SetReverbPreset(int index);
  bool SetReverbParam(float room_size, float reverb_time_s, float damping, float input_bandwidth, float dry_db,
                      float early_db, float tail_db);
  bool SetReverbExParam(double room_size, double pre_delay_ms, double reverberance, double hf_damping, double tone_low,
                        double tone_high, double wet_gain_db, double dry_gain_db, double stereo_width);

 private:
  void SwitchReverb(bool on, IReverb* (*create)());

  std::unique_ptr<IVoiceChanger> voice_changer_;
  std::unique_ptr<IReverb> reverb_;
  float pending_semitone_ = 0;
  int pending_preset_ = 0;
};

}  // namespace varadid
