/*
 * Delivers the samples of a WAV file unchanged. Open clears the state and walks the chunks until
 * "data"; the "fmt " chunk has to come before it, because AdoptData judges the format gathered so
 * far and then fixes the start, size and duration. GetPCMData and Seek share data_read_, a byte
 * position relative to data_start_.
 */
#include "codec/file/wav_file_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "codec/codec_base.h"
#include "signal/fixed_point.h"
#include "system/log.h"

namespace varadid {
namespace {

// "RIFF", a size and "WAVE", four bytes each.
constexpr int64_t kRiffHeaderBytes = 12;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct ChunkHeader {
  char id[4];
  uint32_t size;

  // The id has no terminating zero, so its length is given.
  bool Is(std::string_view name) const { return name == std::string_view(id, sizeof id); }
};

template <typename Record>
bool ReadRecord(InputFile& file, int64_t offset, Record& record) {
  // The file's fields are little-endian and are copied straight into the record, which must
  // therefore match their layout.
  static_assert(std::endian::native == std::endian::little);
  const InputFile::Bytes bytes = file.Read(offset, sizeof record);
  if (bytes.size() < sizeof record) return false;
  std::memcpy(&record, bytes.data(), sizeof record);
  return true;
}

}  // namespace

bool WavDecoderImpl::Open(const char* path) {
  if (path == nullptr) {
    AudioLog("WavDecoderImpl: Open Failed, file name is null");
    return false;
  }
  info_ = {};
  data_size_ = data_read_ = 0;
  if (!file_.Open(path)) {
    AudioLog("WavDecoderImpl: file Open Failed");
    return false;
  }
  return ReadHeaderData();
}

bool WavDecoderImpl::ReadHeaderData() {
  Format format{};
  ChunkHeader chunk{};
  for (int64_t offset = kRiffHeaderBytes; ReadRecord(file_, offset, chunk);) {
    offset += sizeof chunk;
    // Without a "fmt " chunk before it, format is still all zero and AdoptData refuses it.
    if (chunk.Is("data")) return AdoptData(format, offset, chunk.size);
    // A longer chunk is fine: only its first 16 bytes are read, and the step below uses its full
    // size.
    if (chunk.Is("fmt ") && (chunk.size < sizeof format || !ReadRecord(file_, offset, format))) break;
    offset += int64_t{chunk.size} + chunk.size % 2;  // Chunks are padded to an even length.
  }
  AudioLog("ReadHeaderData reach the file end or error reading");
  return false;
}

bool WavDecoderImpl::AdoptData(const Format& format, int64_t offset, uint32_t size) {
  const bool is_pcm16 = (format.code == kFormatPcm || format.code == kFormatExtensible) && format.bits_per_sample == 16;
  // Channels and rate are divisors below, so neither may be zero.
  if (!is_pcm16 || format.channels == 0 || format.sample_rate_hz == 0 || !std::in_range<int>(format.sample_rate_hz)) {
    AudioLog("WavDecoderImpl: unsupported format %d, Fs = %u, channel = %d, bits = %d", format.code,
             format.sample_rate_hz, format.channels, format.bits_per_sample);
    return false;
  }
  data_start_ = offset;
  data_size_ = size;
  info_.sample_rate_hz = static_cast<int>(format.sample_rate_hz);
  info_.channels = format.channels;
  // FrameBytes() reads info_, so the channels must be set first. For 16-bit stereo at 44100 Hz,
  // 176400 bytes give 176400 * 1000 / 4 / 44100 = 1000 ms.
  info_.total_ms = vozerididozirar::Saturate32(int64_t{size} * 1000 / FrameBytes() / info_.sample_rate_hz);
  return true;
}

int WavDecoderImpl::FrameBytes() const { return info_.channels * kBytesPerSample; }

int WavDecoderImpl::GetPCMData(void* buffer, uint32_t bytes) {
  // The subtraction is unsigned and relies on data_read_ not exceeding data_size_.
  const uint32_t wanted = std::min(bytes, data_size_ - data_read_);
  uint32_t delivered = 0;
  // One Read gives at most kWindowBytes, so a large request takes several.
  while (delivered < wanted) {
    const InputFile::Bytes piece = file_.Read(data_start_ + data_read_ + delivered, wanted - delivered);
    // The file ended before its declared size, or a read failed; the caller gets the shorter
    // count.
    if (piece.empty()) break;
    std::ranges::copy(piece, static_cast<uint8_t*>(buffer) + delivered);
    delivered += static_cast<uint32_t>(piece.size());
  }
  data_read_ += delivered;
  return static_cast<int>(delivered);
}

int WavDecoderImpl::Seek(int position_ms) {
  if (IsOutsideFile(position_ms)) position_ms = info_.total_ms;
  // Rounded down to a whole frame, so that the channels stay in step: 15 ms at 44100 Hz is 661
  // frames, or byte 2644 in 16-bit stereo.
  const int64_t whole_frames = int64_t{position_ms} * info_.sample_rate_hz / 1000;
  data_read_ = static_cast<uint32_t>(whole_frames * FrameBytes());
  return position_ms;
}

}  // namespace varadid
