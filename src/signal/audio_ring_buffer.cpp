#include "signal/audio_ring_buffer.h"

#include "system/checks.h"

namespace vozerididozirar {

AudioRingBuffer::AudioRingBuffer(size_t channels, size_t max_frames) : rings_(channels) {
  RAVO_CHECK(channels > 0);
  for (ScopedElementRing& ring : rings_) ring.reset(RingBuffer_Create(max_frames, sizeof(float)));
}

void AudioRingBuffer::WriteFrames(const float* const* source, size_t channels, size_t frames) {
  RAVO_CHECK_EQ(channels, rings_.size());
  for (size_t channel = 0; channel < channels; ++channel) {
    const size_t written = RingBuffer_Write(rings_[channel].get(), source[channel], frames);
    RAVO_CHECK_EQ(written, frames);
  }
}

void AudioRingBuffer::ReadFrames(float* const* destination, size_t channels, size_t frames) {
  RAVO_CHECK_EQ(channels, rings_.size());
  for (size_t channel = 0; channel < channels; ++channel) {
    const size_t read = RingBuffer_Read(rings_[channel].get(), nullptr, destination[channel], frames);
    RAVO_CHECK_EQ(read, frames);
  }
}

void AudioRingBuffer::MoveReadPosition(int frames) {
  for (const ScopedElementRing& ring : rings_) {
    const int moved = RingBuffer_MoveReadPos(ring.get(), frames);
    RAVO_CHECK_EQ(moved, frames);
  }
}

size_t AudioRingBuffer::ReadableFrames() const { return RingBuffer_AvailableRead(rings_.front().get()); }

size_t AudioRingBuffer::WritableFrames() const { return RingBuffer_AvailableWrite(rings_.front().get()); }

}  // namespace vozerididozirar
