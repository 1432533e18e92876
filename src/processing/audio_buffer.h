#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "processing/band_splitter.h"
#include "processing/sample_layout.h"
#include "signal/audio_frame.h"
#include "signal/channel_buffer.h"
#include "signal/resampler/push_sinc_resampler.h"

namespace vozerididozirar {

/// The 10 ms chunk that one direction of the processing module is working on.
///
/// A load brings the caller's chunk to the processing rate and channel count; a store takes it back. In between the
/// stages see it as int16 or as floats in the int16 range, whole or split into bands. The bands are a separate copy:
/// the full band follows them only through MergeBands. A chunk of one band is its own band 0.
///
/// A view is good until the samples are written through the other sample type. Used under the module's lock.
class AudioBuffer {
 public:
  AudioBuffer(int input_frames, int input_channels, int processing_frames, int processing_channels, int output_frames);
  virtual ~AudioBuffer() = default;

  /// Frames are not resampled: they must have the processing length.
  void LoadFrame(const AudioFrame* frame);
  /// Always sets the frame's voice activity; the samples only when `data_changed`.
  void StoreFrame(AudioFrame* frame, bool data_changed) const;

  /// Samples in -1..1, with the input and the output length. A keyboard channel is borrowed until the next load.
  void LoadFloat(const float* const* channels, SampleLayout layout);
  void StoreFloat(float* const* channels);

  void SplitBands();
  void MergeBands();

  /// Keeps band 0 as it is now, for the rest of this chunk.
  void SaveLowBands();
  /// Null unless SaveLowBands ran for this chunk.
  const int16_t* SavedLowBand(int channel) const;
  /// Band 0, averaged over the channels.
  const int16_t* MixedLowBand();

  int channel_count() const { return channel_count_; }
  /// Leaves out the last channels until the next load.
  void set_channel_count(int count) { channel_count_ = count; }
  int band_count() const { return band_data().num_bands(); }
  int frames_per_channel() const { return full_band_.num_frames(); }
  int frames_per_band() const { return band_data().num_frames_per_band(); }

  /// Null when the chunk came without one. It keeps the input rate.
  const float* keyboard_channel() const { return keyboard_channel_; }
  int keyboard_frames() const { return input_frames_; }

  VoiceActivityState voice_activity() const { return voice_activity_; }
  void set_voice_activity(VoiceActivityState activity) { voice_activity_ = activity; }

  /// The full band, as `[channel][frame]`.
  int16_t* const* Int16Channels() { return ForWriting(full_band_).MutableInt16()->channels(); }
  const int16_t* const* Int16ChannelsReadOnly() const { return full_band_.ConstInt16()->channels(); }
  float* const* FloatChannels() { return ForWriting(full_band_).MutableFloat()->channels(); }
  const float* const* FloatChannelsReadOnly() const { return full_band_.ConstFloat()->channels(); }

  /// One channel, as `[band][frame]`.
  int16_t* const* Int16BandsOfChannel(int channel) { return BandsForWriting().MutableInt16()->bands(channel); }
  const int16_t* const* Int16BandsOfChannelReadOnly(int channel) const {
    return band_data().ConstInt16()->bands(channel);
  }
  float* const* FloatBandsOfChannel(int channel) { return BandsForWriting().MutableFloat()->bands(channel); }
  const float* const* FloatBandsOfChannelReadOnly(int channel) const {
    return band_data().ConstFloat()->bands(channel);
  }

  /// One band, as `[channel][frame]`; null for a band that the chunk does not have.
  int16_t* const* Int16ChannelsOfBand(int band) {
    return band < band_count() ? BandsForWriting().MutableInt16()->channels(band) : nullptr;
  }
  const int16_t* const* Int16ChannelsOfBandReadOnly(int band) const {
    return band < band_count() ? band_data().ConstInt16()->channels(band) : nullptr;
  }
  float* const* FloatChannelsOfBand(int band) {
    return band < band_count() ? BandsForWriting().MutableFloat()->channels(band) : nullptr;
  }
  const float* const* FloatChannelsOfBandReadOnly(int band) const {
    return band < band_count() ? band_data().ConstFloat()->channels(band) : nullptr;
  }

 private:
  /// One per processing channel; none when the lengths are equal.
  using Resamplers = std::vector<std::unique_ptr<PushSincResampler>>;

  void ResetForNewFrame();
  int processing_channels() const { return full_band_.num_channels(); }
  bool mixes_down() const { return input_channels_ > processing_channels(); }
  const DualChannelBuffer& band_data() const { return split_ ? *split_ : full_band_; }
  DualChannelBuffer& BandsForWriting() { return ForWriting(split_ ? *split_ : full_band_); }
  DualChannelBuffer& ForWriting(DualChannelBuffer& data) {
    low_band_mix_valid_ = false;
    return data;
  }

  const int input_frames_;
  const int input_channels_;
  const int output_frames_;

  DualChannelBuffer full_band_;
  std::optional<DualChannelBuffer> split_;  // Only with more than one band.
  BandSplitter splitter_;

  int channel_count_;
  VoiceActivityState voice_activity_ = kVoiceUnknown;
  const float* keyboard_channel_ = nullptr;
  bool low_band_mix_valid_ = false;
  bool low_bands_saved_ = false;
  std::vector<int16_t> low_band_mix_;
  SampleChannelBuffer<int16_t> saved_low_bands_;

  std::vector<float> input_mix_;
  std::vector<float> output_scratch_;
  Resamplers input_resamplers_;
  Resamplers output_resamplers_;
};

}  // namespace vozerididozirar
