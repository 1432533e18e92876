#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vozerididozirar {

/// Deinterleaved audio in one block that starts as silence: channel after channel, each cut into equal bands.
template <typename T>
class SampleChannelBuffer {
 public:
  SampleChannelBuffer(int frames, int channels, int bands = 1)
      : data_(static_cast<size_t>(frames) * channels),
        by_band_(static_cast<size_t>(channels) * bands),
        by_channel_(by_band_.size()),
        frames_(frames),
        frames_per_band_(frames / bands),
        channels_(channels),
        bands_(bands) {
    for (int channel = 0; channel < channels; ++channel) {
      for (int band = 0; band < bands; ++band) {
        T* start = data_.data() + channel * frames + band * frames_per_band_;
        by_band_[channel + band * channels] = start;
        by_channel_[band + channel * bands] = start;
      }
    }
  }

  // The tables point into the data: they survive a move, but not a copy.
  SampleChannelBuffer(SampleChannelBuffer&&) noexcept = default;
  SampleChannelBuffer& operator=(SampleChannelBuffer&&) noexcept = default;

  /// One band of every channel: `channels(band)[channel][frame]`. Band 0 also serves as the whole channel.
  T* const* channels(int band = 0) { return by_band_.data() + band * channels_; }
  const T* const* channels(int band = 0) const { return by_band_.data() + band * channels_; }

  /// Every band of one channel: `bands(channel)[band][frame]`.
  T* const* bands(int channel) { return by_channel_.data() + channel * bands_; }
  const T* const* bands(int channel) const { return by_channel_.data() + channel * bands_; }

  /// All size() samples.
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  size_t size() const { return data_.size(); }

  int num_frames() const { return frames_; }
  int num_frames_per_band() const { return frames_per_band_; }
  int num_channels() const { return channels_; }
  int num_bands() const { return bands_; }

 private:
  std::vector<T> data_;
  std::vector<T*> by_band_;
  std::vector<T*> by_channel_;
  int frames_;
  int frames_per_band_;
  int channels_;
  int bands_;
};

/// The same audio as int16 and as floats in the int16 range, converted only when the other form has been written.
/// Ask again after using the other form: a buffer obtained earlier does not follow.
class DualChannelBuffer {
 public:
  DualChannelBuffer(int frames, int channels, int bands = 1);

  SampleChannelBuffer<float>* MutableFloat();
  SampleChannelBuffer<int16_t>* MutableInt16();
  const SampleChannelBuffer<float>* ConstFloat() const;
  const SampleChannelBuffer<int16_t>* ConstInt16() const;

  int num_frames() const { return int16_.num_frames(); }
  int num_frames_per_band() const { return int16_.num_frames_per_band(); }
  int num_channels() const { return int16_.num_channels(); }
  int num_bands() const { return int16_.num_bands(); }

 private:
  void RefreshFloat() const;
  void RefreshInt16() const;

  mutable bool int16_valid_ = true;
  mutable SampleChannelBuffer<int16_t> int16_;
  mutable bool float_valid_ = true;
  mutable SampleChannelBuffer<float> float_;
};

}  // namespace vozerididozirar
