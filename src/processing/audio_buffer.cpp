#include "processing/audio_buffer.h"

#include <algorithm>

#include "signal/sample_conversion.h"

namespace vozerididozirar {
namespace {

std::vector<std::unique_ptr<PushSincResampler>> MakeResamplers(int channels, int from_frames, int to_frames) {
  std::vector<std::unique_ptr<PushSincResampler>> resamplers(from_frames == to_frames ? 0 : channels);
  for (auto& resampler : resamplers) resampler = std::make_unique<PushSincResampler>(from_frames, to_frames);
  return resamplers;
}

int16_t Average(int16_t a, int16_t b) { return static_cast<int16_t>((a + b) / 2); }

}  // namespace

AudioBuffer::AudioBuffer(int input_frames, int input_channels, int processing_frames, int processing_channels,
                         int output_frames)
    : input_frames_(input_frames),
      input_channels_(input_channels),
      output_frames_(output_frames),
      full_band_(processing_frames, processing_channels),
      splitter_(processing_channels),
      channel_count_(processing_channels),
      low_band_mix_(processing_frames / BandCountForFrames(processing_frames)),
      saved_low_bands_(processing_frames / BandCountForFrames(processing_frames), processing_channels),
      input_mix_(mixes_down() ? input_frames : 0),
      output_scratch_(output_frames != processing_frames ? processing_frames : 0),
      input_resamplers_(MakeResamplers(processing_channels, input_frames, processing_frames)),
      output_resamplers_(MakeResamplers(processing_channels, processing_frames, output_frames)) {
  const int bands = BandCountForFrames(processing_frames);
  if (bands > 1) split_.emplace(processing_frames, processing_channels, bands);
}

void AudioBuffer::ResetForNewFrame() {
  keyboard_channel_ = nullptr;
  low_band_mix_valid_ = false;
  low_bands_saved_ = false;
  voice_activity_ = kVoiceUnknown;
  channel_count_ = processing_channels();
}

void AudioBuffer::LoadFrame(const AudioFrame* frame) {
  ResetForNewFrame();
  voice_activity_ = frame->voiceActivity;
  const int frames = frames_per_channel();
  if (mixes_down()) {
    int16_t* mono = Int16Channels()[0];
    for (int i = 0; i < frames; ++i) mono[i] = Average(frame->samples[2 * i], frame->samples[2 * i + 1]);
  } else {
    Deinterleave(frame->samples, frames, channel_count_, Int16Channels());
  }
}

void AudioBuffer::StoreFrame(AudioFrame* frame, bool data_changed) const {
  frame->voiceActivity = voice_activity_;
  if (data_changed) Interleave(Int16ChannelsReadOnly(), frames_per_channel(), channel_count_, frame->samples);
}

void AudioBuffer::LoadFloat(const float* const* channels, SampleLayout layout) {
  ResetForNewFrame();
  if (LayoutHasKeyboard(layout)) keyboard_channel_ = channels[KeyboardChannelPosition(layout)];
  if (mixes_down()) {
    for (int i = 0; i < input_frames_; ++i) input_mix_[i] = (channels[0][i] + channels[1][i]) * 0.5f;
  }

  const int frames = frames_per_channel();
  for (int channel = 0; channel < channel_count_; ++channel) {
    const float* source = mixes_down() ? input_mix_.data() : channels[channel];
    float* samples = FloatChannels()[channel];
    if (!input_resamplers_.empty()) {
      input_resamplers_[channel]->ResampleFloat(source, input_frames_, samples, frames);
      source = samples;
    }
    UnitToScaledFloat(source, frames, samples);
  }
}

void AudioBuffer::StoreFloat(float* const* channels) {
  const int frames = frames_per_channel();
  for (int channel = 0; channel < channel_count_; ++channel) {
    const float* samples = FloatChannelsReadOnly()[channel];
    if (output_resamplers_.empty()) {
      ScaledToUnitFloat(samples, frames, channels[channel]);
    } else {
      ScaledToUnitFloat(samples, frames, output_scratch_.data());
      output_resamplers_[channel]->ResampleFloat(output_scratch_.data(), frames, channels[channel], output_frames_);
    }
  }
}

void AudioBuffer::SplitBands() {
  if (split_) splitter_.Split(full_band_, ForWriting(*split_));
}

void AudioBuffer::MergeBands() {
  if (split_) splitter_.Merge(*split_, full_band_);
}

void AudioBuffer::SaveLowBands() {
  low_bands_saved_ = true;
  for (int channel = 0; channel < processing_channels(); ++channel) {
    std::copy_n(Int16BandsOfChannelReadOnly(channel)[0], frames_per_band(), saved_low_bands_.channels()[channel]);
  }
}

const int16_t* AudioBuffer::SavedLowBand(int channel) const {
  return low_bands_saved_ ? saved_low_bands_.channels()[channel] : nullptr;
}

const int16_t* AudioBuffer::MixedLowBand() {
  const int16_t* const* low_bands = band_data().ConstInt16()->channels();
  if (processing_channels() == 1) return low_bands[0];
  if (!low_band_mix_valid_) {
    std::transform(low_bands[0], low_bands[0] + frames_per_band(), low_bands[1], low_band_mix_.begin(), Average);
    low_band_mix_valid_ = true;
  }
  return low_band_mix_.data();
}

}  // namespace vozerididozirar
