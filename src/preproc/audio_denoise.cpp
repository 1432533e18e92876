/*
 * Splits each interleaved block into channels, runs every channel through a Speex state of its own
 * and writes the result back in place. The constructor creates the states and gives them their
 * settings, and the two switches later change all states alike. With an unsupported format the
 * list of states stays empty, so that settings and processing loop over nothing.
 */
#include "preproc/audio_denoise.h"

#include <speex/speex_preprocess.h>

#include <exception>

#include "system/log.h"

namespace varadid {

void CAudioDenoise::Deleter::operator()(SpeexPreprocessState* preprocessor) const {
  speex_preprocess_state_destroy(preprocessor);
}

// Speex reads the value through an untyped pointer, so Value must be exactly the type that the
// request expects: int for switches and dB figures, float for the AGC level.
template <typename Value>
void CAudioDenoise::SetOnAllChannels(int request, Value value) {
  for (const auto& preprocessor : preprocessors_) speex_preprocess_ctl(preprocessor.get(), request, &value);
}

CAudioDenoise::CAudioDenoise(int sample_rate_hz, int channels) : sample_rate_hz_(sample_rate_hz), channels_(channels) {
  if (Supports(sample_rate_hz, channels)) {
    // Ten milliseconds for each channel, rounded down: 48000 Hz gives 480 samples, 11025 Hz gives
    // 110. Process reads and writes this many times the channel count, so a block must hold that.
    const int frame_size = sample_rate_hz / 100;
    channel_samples_.resize(frame_size);
    preprocessors_.resize(channels);
    for (auto& preprocessor : preprocessors_) {
      preprocessor.reset(speex_preprocess_state_init(frame_size, sample_rate_hz));
    }
  }
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC, 0);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC_LEVEL, 24000.0f);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC_MAX_GAIN, 20);    // dB
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC_INCREMENT, 12);   // dB/s
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC_DECREMENT, -60);  // dB/s
  SetOnAllChannels(SPEEX_PREPROCESS_SET_DEREVERB, 0);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_VAD, 0);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_DEREVERB_DECAY, 0.0f);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, 0.0f);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_DENOISE, 1);
  SetOnAllChannels(SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, -25);  // dB
  AudioLog("AudioDenoise: %d, %d", sample_rate_hz, channels);
}

// Needs an object made with new, as CreateDenoise does; no call may follow.
void CAudioDenoise::Release() { delete this; }

bool CAudioDenoise::Process(int16_t* block) {
  if (block == nullptr) return false;
  const size_t channels = preprocessors_.size();
  // Each channel overwrites this, so the last one decides the return value; without channels it
  // stays 0 and the answer is false.
  int result = 0;
  for (size_t channel = 0; channel < channels; ++channel) {
    for (size_t i = 0; i < channel_samples_.size(); ++i) channel_samples_[i] = block[i * channels + channel];
    result = speex_preprocess(preprocessors_[channel].get(), channel_samples_.data(), nullptr);
    for (size_t i = 0; i < channel_samples_.size(); ++i) block[i * channels + channel] = channel_samples_[i];
  }
  return result > 0;
}

void CAudioDenoise::EnableAGC(bool on) {
  SetOnAllChannels(SPEEX_PREPROCESS_SET_AGC, int{on});
  AudioLog("AudioDenoise::EnableAGC: %d", on);
}

void CAudioDenoise::EnableDenoise(bool on) {
  SetOnAllChannels(SPEEX_PREPROCESS_SET_DENOISE, int{on});
  AudioLog("AudioDenoise::EnableDenoise: %d", on);
}

bool CAudioDenoise::FormatDiffers(int sample_rate_hz, int channels) const {
  return sample_rate_hz != sample_rate_hz_ || channels != channels_;
}

}  // namespace varadid

varadid::IAudioDenoise* CreateDenoise(int sample_rate_hz, int channels) {
  // Tested first because the constructor accepts any format and would yield an object that does
  // nothing.
  if (!varadid::CAudioDenoise::Supports(sample_rate_hz, channels)) return nullptr;
  try {
    return new varadid::CAudioDenoise(sample_rate_hz, channels);
  } catch (const std::exception&) {  // Out of memory, or more channels than a vector can hold.
    return nullptr;
  }
}
