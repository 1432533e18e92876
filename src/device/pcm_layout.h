#pragma once

#include <cstdint>
#include <vector>

namespace vozerididozirar {

enum SampleDataFormat : int32_t { kSampleInt16 = 0, kSampleFloat32 = 1 };

constexpr uint32_t BytesPerSample(SampleDataFormat format) { return format == kSampleFloat32 ? 4 : 2; }

// Speaker masks.
inline constexpr uint32_t kMonoChannelMask = 1;
inline constexpr uint32_t kStereoChannelMask = 3;

/// The size of a sample frame in the one shape the engine takes: 16-bit stereo.
inline constexpr uint32_t kStereo16FrameBytes = 4;

/// Converts interleaved PCM to or from stereo, and sets `destination_bytes`; any other request does nothing.
/// - To stereo, with `channel_code` kStereoChannelMask: mono is doubled, more channels give their first two.
/// - From stereo to mono: the left channel, or the right one when `channel_code` is kMonoChannelMask.
/// - From stereo to more channels: left and right come first, the rest are silent.
void RemapChannels16(const int16_t* source, int16_t* destination, uint32_t source_bytes, uint32_t* destination_bytes,
                     uint32_t input_channels, uint32_t output_channels, uint32_t channel_code);
void RemapChannelsFloat(const float* source, float* destination, uint32_t source_bytes, uint32_t* destination_bytes,
                        uint32_t input_channels, uint32_t output_channels, uint32_t channel_code);

/// Converts between a device's layout and 16-bit stereo. It keeps its working space, so only the first block of a
/// stream allocates.
class StereoAdapter {
 public:
  void FromDevice(const void* device, uint32_t frames, uint32_t channels, SampleDataFormat format, int16_t* stereo);
  void ToDevice(const int16_t* stereo, uint32_t frames, uint32_t channels, uint32_t channel_mask,
                SampleDataFormat format, void* device);

 private:
  std::vector<float> floats_;
  std::vector<int16_t> integers_;
};

}  // namespace vozerididozirar
