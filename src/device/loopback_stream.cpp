#include "device/loopback_stream.h"

namespace vozerididozirar {

void LoopbackStream::Queue(const void* data, uint32_t frames, uint32_t frame_bytes, SampleDataFormat format,
                           const DeviceTrace& trace) {
  Change(frame_bytes_, frame_bytes);
  format_ = format;

  const uint64_t bytes = uint64_t{frames} * frame_bytes;
  if (bytes > ring_.FreeSpace()) {
    trace.AsUtility().Error("it will exceed buffer, get loopback data size : %i, left buffer size %i",
                            static_cast<uint32_t>(bytes), ring_.FreeSpace());
    return;
  }
  ring_.Write(data, static_cast<uint32_t>(bytes));
}

std::span<const int16_t> LoopbackStream::NextBlock(const DeviceTrace& trace) {
  const uint32_t frames = rate_hz_ / 100;
  const uint32_t block_bytes = frames * frame_bytes_;
  const bool format_known = block_bytes > 0 && frame_bytes_ == channels_ * BytesPerSample(format_);
  if (!format_known || ring_.Readable() < block_bytes) return {};

  device_block_.resize(block_bytes);
  uint32_t bytes_read = 0;
  ring_.Read(device_block_.data(), block_bytes, &bytes_read);
  if (bytes_read < block_bytes) {
    trace.Critical("LoopbackClient  wrote %u bytes : expected %u bytes", bytes_read, block_bytes);
  }
  stereo_block_.resize(size_t{2} * frames);
  adapter_.FromDevice(device_block_.data(), frames, channels_, format_, stereo_block_.data());
  return stereo_block_;
}

void LoopbackStream::Change(uint32_t& property, uint32_t value) {
  if (property != 0 && property != value) ring_.Reset();
  property = value;
}

}  // namespace vozerididozirar
