/*
 * Converts between stream parameters and the 44 bytes at the start of a plain WAV file. Bytes are
 * copied straight between the file and WavHeader, which works only while the struct has no padding
 * and the host is little-endian like the format. CheckWavParameters() guards both directions:
 * BuildWavHeader() applies it before the fields are filled, ReadWavHeader() after they are parsed,
 * together with IsConsistent(), which compares the fields with one another.
 */
#include "signal/wav_header.h"

#include <bit>
#include <cstring>

#include "system/checks.h"

namespace vozerididozirar {
namespace {

using ChunkId = WavHeader::ChunkId;
constexpr ChunkId kRiffId = {'R', 'I', 'F', 'F'};
constexpr ChunkId kWaveId = {'W', 'A', 'V', 'E'};
constexpr ChunkId kFormatId = {'f', 'm', 't', ' '};
constexpr ChunkId kDataId = {'d', 'a', 't', 'a'};

static_assert(sizeof(WavHeader) == kWavHeaderSize && std::endian::native == std::endian::little);

constexpr uint32_t kFormatSize = 16;

bool ReadExactly(ReadableWav* readable, void* buffer, size_t bytes) { return readable->Read(buffer, bytes) == bytes; }

/// Some writers end the format chunk with the size of an extension; it must be empty.
bool SkipFormatExtension(ReadableWav* readable, uint32_t format_size) {
  // A format chunk of 18 bytes is the usual 16 plus the extension size. Those two bytes have to be
  // consumed here, or the data chunk would be read from the wrong place.
  if (format_size == kFormatSize) return true;
  uint16_t extension_size = 0;
  return format_size == kFormatSize + sizeof(extension_size) &&
         ReadExactly(readable, &extension_size, sizeof(extension_size)) && extension_size == 0;
}

bool IsConsistent(const WavHeader& header) {
  // In 64 bits the product with the sample rate cannot wrap, so an oversized header fails the
  // comparison instead of matching a cut-off value.
  const uint64_t frame_bytes = uint64_t{header.channels} * (header.bits_per_sample / 8);
  // The RIFF size may exceed what the samples need, as other chunks may follow them, but not fall
  // below it: 3200 data bytes need at least 3236.
  return header.riff.id == kRiffId && header.riff_type == kWaveId && header.fmt.id == kFormatId &&
         header.data.id == kDataId && header.riff.size >= uint64_t{header.data.size} + kRiffSizeWithoutData &&
         header.byte_rate == frame_bytes * header.sample_rate &&
         header.block_align == static_cast<uint16_t>(frame_bytes);
}

}  // namespace

bool CheckWavParameters(int num_channels, int sample_rate, int format, int bytes_per_sample, uint32_t num_samples) {
  const bool known_encoding = format == kWavFormatPcm
                                  ? bytes_per_sample == 1 || bytes_per_sample == 2
                                  : (format == kWavFormatALaw || format == kWavFormatMuLaw) && bytes_per_sample == 1;
  // The order protects the divisions: a known encoding means 1 or 2 bytes per sample, and the
  // channel count is positive before the remainder is taken.
  return known_encoding && num_channels > 0 && num_channels <= UINT16_MAX && sample_rate > 0 &&
         int64_t{num_channels} * sample_rate * bytes_per_sample <= UINT32_MAX &&
         num_samples <= (UINT32_MAX - kRiffSizeWithoutData) / bytes_per_sample && num_samples % num_channels == 0;
}

WavHeader MakeWavHeader(int num_channels, uint32_t sample_rate, int format, uint32_t bits_per_sample,
                        uint32_t data_bytes) {
  const auto channels = static_cast<uint16_t>(num_channels);
  return {
      .riff = {kRiffId, kRiffSizeWithoutData + data_bytes},
      .riff_type = kWaveId,
      .fmt = {kFormatId, kFormatSize},
      .format = static_cast<uint16_t>(format),
      .channels = channels,
      .sample_rate = sample_rate,
      .byte_rate = static_cast<uint32_t>(uint64_t{bits_per_sample} * channels * sample_rate / 8),
      .block_align = static_cast<uint16_t>(bits_per_sample / 8 * channels),
      .bits_per_sample = static_cast<uint16_t>(bits_per_sample),
      .data = {kDataId, data_bytes},
  };
}

void BuildWavHeader(uint8_t* header, int num_channels, int sample_rate, int format, int bytes_per_sample,
                    uint32_t num_samples) {
  // Has to precede MakeWavHeader(), which cuts large values silently; it also ensures that the
  // sample count times the sample size does not wrap.
  RAVO_CHECK(CheckWavParameters(num_channels, sample_rate, format, bytes_per_sample, num_samples));
  const WavHeader fields =
      MakeWavHeader(num_channels, sample_rate, format, 8 * bytes_per_sample, num_samples * bytes_per_sample);
  std::memcpy(header, &fields, sizeof(fields));
}

bool ReadWavHeader(ReadableWav* readable, int* num_channels, int* sample_rate, int* format, int* bytes_per_sample,
                   uint32_t* num_samples) {
  WavHeader header{};
  // An optional extension lies between the format fields and the data chunk, hence the separate
  // reads. Fewer than 8 bits would make the divisor below 0.
  if (!ReadExactly(readable, &header, offsetof(WavHeader, data)) || !SkipFormatExtension(readable, header.fmt.size) ||
      !ReadExactly(readable, &header.data, sizeof(header.data)) || header.bits_per_sample < 8) {
    return false;
  }
  *format = header.format;
  *num_channels = header.channels;
  *sample_rate = static_cast<int>(header.sample_rate);
  *bytes_per_sample = header.bits_per_sample / 8;
  *num_samples = header.data.size / *bytes_per_sample;
  // By now the outputs are filled even if this is false. A sample rate above INT_MAX has become
  // negative in the cast and fails here.
  return IsConsistent(header) &&
         CheckWavParameters(*num_channels, *sample_rate, *format, *bytes_per_sample, *num_samples);
}

}  // namespace vozerididozirar
