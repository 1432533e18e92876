#include "core/pushed_audio_buffer.h"

#include <ravoaudio/utilities.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "core/pcm_block.h"

namespace varadid {
namespace {

constexpr uint32_t kStereoFrameBytes = 2 * sizeof(int16_t);
constexpr uint32_t kRingBytes = 48000 * kStereoFrameBytes;
constexpr uint32_t kChunkFrames = 480;

template <typename Sample>
void WriteAsStereo(const uint8_t* data, uint32_t frames, uint32_t channels, CByteRingBuffer& ring) {
  const size_t frame_bytes = channels * sizeof(Sample);
  const size_t right_offset = channels > 1 ? sizeof(Sample) : 0;
  std::array<Sample, 2 * kChunkFrames> stereo;
  while (frames > 0) {
    const uint32_t count = std::min(frames, kChunkFrames);
    for (size_t i = 0; i < count; ++i, data += frame_bytes) {
      std::memcpy(&stereo[2 * i], data, sizeof(Sample));
      std::memcpy(&stereo[2 * i + 1], data + right_offset, sizeof(Sample));
    }
    if constexpr (std::is_same_v<Sample, float>) {
      std::array<int16_t, 2 * kChunkFrames> converted;
      ConvertFloatTo16Bit(stereo.data(), converted.data(), count * 2 * sizeof(float));
      ring.Write(converted.data(), count * kStereoFrameBytes);
    } else {
      ring.Write(stereo.data(), count * kStereoFrameBytes);
    }
    frames -= count;
  }
}

}  // namespace

void PushedAudioBuffer::Write(const void* data, uint32_t bytes, uint32_t channels, bool is_float) {
  if (!ring_) ring_.emplace(kRingBytes);
  const uint32_t frames = bytes / (is_float ? sizeof(float) : sizeof(int16_t)) / channels;
  const uint32_t free_bytes = ring_->FreeSpace();
  if (frames > free_bytes / kStereoFrameBytes) {
    AudioLog("Exceed buffer, push Outer data size : %i, left buffer size %i", frames * kStereoFrameBytes, free_bytes);
    return;
  }
  const auto write = is_float ? WriteAsStereo<float> : WriteAsStereo<int16_t>;
  write(static_cast<const uint8_t*>(data), frames, channels, *ring_);
}

bool PushedAudioBuffer::Read(vozerididozirar::AudioFrame& frame) {
  return ring_ && ring_->ReadIfAvailable(frame.samples, BlockOf(frame).bytes);
}

}  // namespace varadid
