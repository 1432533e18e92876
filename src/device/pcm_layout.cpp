#include "device/pcm_layout.h"

#include <ravoaudio/utilities.h>

#include <algorithm>
#include <cstddef>

#include "signal/sample_conversion.h"

namespace vozerididozirar {
namespace {

template <typename Sample>
void ToStereo(const Sample* source, size_t frames, size_t channels, Sample* stereo) {
  if (channels == 2) {
    std::copy_n(source, 2 * frames, stereo);
    return;
  }
  const size_t right = channels == 1 ? 0 : 1;
  for (size_t i = 0; i < frames; ++i) {
    stereo[2 * i] = source[i * channels];
    stereo[2 * i + 1] = source[i * channels + right];
  }
}

template <typename Sample>
void FromStereo(const Sample* stereo, size_t frames, size_t channels, uint32_t channel_code, Sample* destination) {
  if (channels == 1) {
    const size_t side = channel_code == kMonoChannelMask ? 1 : 0;
    for (size_t i = 0; i < frames; ++i) destination[i] = stereo[2 * i + side];
    return;
  }
  std::fill_n(destination, frames * channels, Sample{0});
  for (size_t i = 0; i < frames; ++i) std::copy_n(stereo + 2 * i, 2, destination + i * channels);
}

template <typename Sample>
void RemapChannels(const Sample* source, Sample* destination, uint32_t source_bytes, uint32_t* destination_bytes,
                   uint32_t input_channels, uint32_t output_channels, uint32_t channel_code) {
  if (input_channels == 0 || output_channels == 0) return;
  const size_t frames = source_bytes / sizeof(Sample) / input_channels;
  if (output_channels == 2) {
    if (channel_code != kStereoChannelMask) return;
    ToStereo(source, frames, input_channels, destination);
  } else {
    if (input_channels != 2) return;
    FromStereo(source, frames, output_channels, channel_code, destination);
  }
  *destination_bytes = static_cast<uint32_t>(frames * output_channels * sizeof(Sample));
}

}  // namespace

void RemapChannels16(const int16_t* source, int16_t* destination, uint32_t source_bytes, uint32_t* destination_bytes,
                     uint32_t input_channels, uint32_t output_channels, uint32_t channel_code) {
  RemapChannels(source, destination, source_bytes, destination_bytes, input_channels, output_channels, channel_code);
}

void RemapChannelsFloat(const float* source, float* destination, uint32_t source_bytes, uint32_t* destination_bytes,
                        uint32_t input_channels, uint32_t output_channels, uint32_t channel_code) {
  RemapChannels(source, destination, source_bytes, destination_bytes, input_channels, output_channels, channel_code);
}

void StereoAdapter::FromDevice(const void* device, uint32_t frames, uint32_t channels, SampleDataFormat format,
                               int16_t* stereo) {
  uint32_t bytes = frames * channels * BytesPerSample(format);
  if (format != kSampleFloat32) {
    RemapChannels16(static_cast<const int16_t*>(device), stereo, bytes, &bytes, channels, 2, kStereoChannelMask);
    return;
  }
  const auto* samples = static_cast<const float*>(device);
  if (channels != 2) {
    floats_.resize(size_t{2} * frames);
    RemapChannelsFloat(samples, floats_.data(), bytes, &bytes, channels, 2, kStereoChannelMask);
    samples = floats_.data();
  }
  ConvertFloatTo16Bit(samples, stereo, bytes);
}

void StereoAdapter::ToDevice(const int16_t* stereo, uint32_t frames, uint32_t channels, uint32_t channel_mask,
                             SampleDataFormat format, void* device) {
  const size_t count = size_t{frames} * channels;
  const int16_t* samples = stereo;
  if (channels != 2) {
    integers_.resize(count);
    uint32_t bytes = frames * kStereo16FrameBytes;
    RemapChannels16(stereo, integers_.data(), bytes, &bytes, 2, channels, channel_mask);
    samples = integers_.data();
  }
  if (format == kSampleFloat32) {
    Int16ToUnitFloat(samples, count, static_cast<float*>(device));
  } else {
    std::copy_n(samples, count, static_cast<int16_t*>(device));
  }
}

}  // namespace vozerididozirar
