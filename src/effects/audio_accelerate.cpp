/*
 * Changes the tempo of 16-bit audio in the caller's own buffer by passing it through SoundTouch.
 * Process sets the format, queues the input and then fetches what is ready, which may be more or
 * less than went in. The tempo is stored apart from the library, and an unusable one stops
 * processing until a usable one is set.
 */
#include "effects/audio_accelerate.h"

#include <cmath>
#include <new>

#include "effects/sound_touch_setup.h"
#include "signal/fixed_point.h"
#include "system/make_or_null.h"
#include "system/sample_utilities.h"

namespace varadid {
namespace {

using vozerididozirar::Saturate32;

/// The library sizes its input buffer by the tempo in 32 bits, and at a standstill would produce without end.
bool IsUsable(double tempo_change_percent) {
  constexpr double kMaxTempoChangePercent = 100000;
  // NaN fails both comparisons and so counts as unusable.
  return tempo_change_percent > -100 && tempo_change_percent <= kMaxTempoChangePercent;
}

}  // namespace

CAudioAccelerate::CAudioAccelerate() : sound_touch_(vozerididozirar::MakeOrNull<soundtouch::SoundTouch>()) {}

CAudioAccelerate::~CAudioAccelerate() = default;

int CAudioAccelerate::Process(int16_t* samples, int count, int sample_rate_hz, int channels, int /*bits_per_sample*/) {
  if (!IsRunning() || !samples || count < 0 || !SoundTouchServes(sample_rate_hz, channels)) return 0;
  const int frames = count / channels;
  Configure(sample_rate_hz, channels);
  sound_touch_->putSamples(samples, frames);

  // The buffer must hold this many frames, which can exceed the input: at -50 percent the factor
  // is 2, at -30 it is 1.43 rounded up to 2, and from 0 upwards it is 1. Output beyond that stays
  // in the library for a later call.
  const int room = RoundToInt(std::ceil(100 / (tempo_change_percent_ + 100)) * frames);
  int received = 0;
  while (received < room) {
    const uint32_t more = sound_touch_->receiveSamples(samples + ptrdiff_t{received} * channels, room - received);
    if (more == 0) break;
    received += static_cast<int>(more);
  }
  return received * channels;
}

bool CAudioAccelerate::IsRunning() { return IsEnabled() && sound_touch_ && IsUsable(tempo_change_percent_); }

// With the same values as before, the library keeps its buffers.
void CAudioAccelerate::Configure(int sample_rate_hz, int channels) {
  ApplyFormat(*sound_touch_, sample_rate_hz, channels);
  sound_touch_->setRate(1.0);
  sound_touch_->setPitch(1.0);
  sound_touch_->setSetting(SETTING_USE_QUICKSEEK, 1);
  TuneForSpeech(*sound_touch_);
  configured_ = true;
}

void CAudioAccelerate::Reset() {
  // Without a format the library has nothing to flush, and would throw.
  if (IsRunning() && configured_) sound_touch_->flush();
}

void CAudioAccelerate::SetTempoChange(double percent) {
  // Stored even when unusable, since IsRunning judges this value.
  tempo_change_percent_ = percent;
  if (sound_touch_ && IsUsable(percent)) sound_touch_->setTempoChange(percent);
}

int CAudioAccelerate::SetFormat(int sample_rate_hz, int channels, int bits_per_sample) {
  if (bits_per_sample > 32) return -1;
  sample_rate_hz_ = sample_rate_hz;
  channels_ = channels;
  return 0;
}

int CAudioAccelerate::SetSpeedRate(double speed) {
  const int64_t channels = static_cast<uint32_t>(channels_);
  // The output of 10 ms at this speed. For 44100 Hz, stereo and 1.5 that is 1323 samples, rounded
  // up to 662 whole frames or 2648 bytes, and the tempo change is 50 percent. With 0 channels
  // there are no samples, so the division by channels is not reached.
  const int64_t samples = RoundToInt(static_cast<uint32_t>(sample_rate_hz_) * speed * channels / 100);
  const int64_t frames = samples > 0 ? (samples + channels - 1) / channels : 0;
  output_bytes_ = Saturate32(frames * channels * 2);
  SetTempoChange((speed - 1) * 100);
  return 0;
}

}  // namespace varadid

varadid::IAudioAccelerate* CreateCAudioAccelerate() { return new (std::nothrow) varadid::CAudioAccelerate; }
