/*
 * Runs a block of samples through a voice changer and then a reverb, each held in a pointer that
 * is null while the effect is off. The enable setters create or destroy the effects through
 * Switch, which also enables a new one. The semitones and the reverb preset are kept as pending
 * values too, and a newly made effect gets them before it sees a block. The other reverb settings
 * go straight to the live object, so they must be sent after it is switched on.
 */
#include "effects/dsp_processor.h"

#include "system/log.h"

namespace varadid {
namespace {

/// True when that made a new effect.
template <typename Effect>
bool Switch(std::unique_ptr<Effect>& effect, bool on, Effect* (*create)()) {
  // Already in the wanted state, so the running effect keeps its memory and its kind: asking for
  // the second reverb while the first one runs changes nothing.
  if (on == (effect != nullptr)) return false;
  effect.reset(on ? create() : nullptr);
  // `create` gives null when memory runs out. The effect then stays off, and the false result
  // keeps callers from configuring it.
  if (effect) effect->SetEnable(true);
  return effect != nullptr;
}

}  // namespace

int CAudioDspProcessor::Process(int16_t* samples, int count, int sample_rate_hz, int channels, int bits) {
  ProcessVoiceChanger(samples, count, sample_rate_hz, channels, bits);
  // The reverb gets the same buffer, so it works on what the voice changer left there. Swapping
  // the two calls would change the sound.
  return ProcessReverb(samples, count, sample_rate_hz, channels, bits);
}

int CAudioDspProcessor::ProcessVoiceChanger(int16_t* samples, int count, int sample_rate_hz, int channels, int bits) {
  return voice_changer_ ? voice_changer_->Process(samples, count, sample_rate_hz, channels, bits) : 0;
}

int CAudioDspProcessor::ProcessReverb(int16_t* samples, int count, int sample_rate_hz, int channels, int bits) {
  return reverb_ ? reverb_->Process(samples, count, sample_rate_hz, channels, bits) : 0;
}

void CAudioDspProcessor::Reset() {
  if (voice_changer_) voice_changer_->Reset();
  if (reverb_) reverb_->Reset();
  AudioLog("CAudioDspProcessor::Reset");
}

void CAudioDspProcessor::SetVoiceChangerEnable(bool on) {
  if (Switch(voice_changer_, on, CreateVoiceChanger)) voice_changer_->SetSemitone(pending_semitone_);
  AudioLog("CAudioDspProcessor::SetVoiceChangerEnable: enable = %d", on);
}

void CAudioDspProcessor::SetReverbEnable(bool on) {
  SwitchReverb(on, CreateReverb);
  AudioLog("CAudioDspProcessor::SetReverbEnable: enable = %d", on);
}

void CAudioDspProcessor::SetReverbExEnable(bool on) {
  SwitchReverb(on, CreateReverbEx);
  AudioLog("CAudioDspProcessor::SetReverbExEnable: enable = %d", on);
}

void CAudioDspProcessor::SwitchReverb(bool on, IReverb* (*create)()) {
  if (Switch(reverb_, on, create)) reverb_->SetPreset(pending_preset_);
}

bool CAudioDspProcessor::SetSemitone(float semitones) {
  // Stored before the check: a 3 sent while the effect is off returns false, yet applies once it
  // is switched on.
  pending_semitone_ = semitones;
  if (!voice_changer_) return false;
  voice_changer_->SetSemitone(semitones);
  AudioLog("CAudioDspProcessor::SetSemitone: val = %f", semitones);
  return true;
}

bool CAudioDspProcessor::SetReverbPreset(int index) {
  pending_preset_ = index;
  if (!reverb_) return false;
  reverb_->SetPreset(index);
  // The cast is for %f, which reads a double.
  AudioLog("CAudioDspProcessor::SetReverbPreset: val = %f", static_cast<double>(index));
  return true;
}

bool CAudioDspProcessor::SetReverbParam(float room_size, float reverb_time_s, float damping, float input_bandwidth,
                                        float dry_db, float early_db, float tail_db) {
  // True means only that some reverb got the call. The preset kind accepts it too, but does not
  // heed these settings.
  if (!reverb_) return false;
  reverb_->SetParam(room_size, reverb_time_s, damping, input_bandwidth, dry_db, early_db, tail_db);
  AudioLog("CAudioDspProcessor::SetReverbParam");
  return true;
}

bool CAudioDspProcessor::SetReverbExParam(double room_size, double pre_delay_ms, double reverberance, double hf_damping,
                                          double tone_low, double tone_high, double wet_gain_db, double dry_gain_db,
                                          double stereo_width) {
  if (!reverb_) return false;
  reverb_->SetExParam(room_size, pre_delay_ms, reverberance, hf_damping, tone_low, tone_high, wet_gain_db, dry_gain_db,
                      stereo_width);
  AudioLog("CAudioDspProcessor::SetReverbExParam");
  return true;
}

}  // namespace varadid
