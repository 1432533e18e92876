#include <algorithm>
#include <cmath>
#include <new>

#include "effects/effect_base.h"
#include "effects/effects.h"
#include "effects/sound_touch_setup.h"

namespace varadid {
namespace {

// Beyond five octaves nothing of a voice is left, and the library's buffers grow with the ratio.
constexpr float kMaxSemitones = 60;

class ImplSoundTouch final : public EffectBase<IVoiceChanger> {
 public:
  /// A count of 0 drains the library, into a block as large as the last one.
  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int /*bits_per_sample*/) override {
    if (!IsEnabled()) return count;
    if (!samples || !SoundTouchServes(sample_rate_hz, channels)) return 0;
    Configure(sample_rate_hz, channels);
    if (count > 0) {
      last_count_ = count;
      sound_touch_.putSamples(samples, count / channels);
    } else {
      sound_touch_.flush();
    }
    return channels * static_cast<int>(sound_touch_.receiveSamples(samples, last_count_ / channels));
  }

  void Reset() override {
    // Without a format the library has nothing to flush, and would throw.
    if (IsEnabled() && last_count_ > 0) sound_touch_.flush();
  }

  bool IsCreated() override { return IsEnabled(); }
  void SetSemitone(float semitones) override { semitones_ = semitones; }
  float GetSemitone() override { return semitones_; }
  int QueryReserved() override { return 0; }

 private:
  void Configure(int sample_rate_hz, int channels) {
    const double semitones = std::isnan(semitones_) ? 0 : std::clamp(semitones_, -kMaxSemitones, kMaxSemitones);
    ApplyFormat(sound_touch_, sample_rate_hz, channels);
    sound_touch_.setTempo(1.0);
    sound_touch_.setRate(1.0);
    sound_touch_.setPitchSemiTones(semitones);
    TuneForSpeech(sound_touch_);
  }

  soundtouch::SoundTouch sound_touch_;
  int last_count_ = 0;
  float semitones_ = 0;
};

}  // namespace

IVoiceChanger* CreateVoiceChanger() { return new (std::nothrow) ImplSoundTouch; }

}  // namespace varadid
