#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The plain 44-byte WAV header. Sample counts are over all channels.

namespace vozerididozirar {

inline constexpr size_t kWavHeaderSize = 44;

inline constexpr int kWavFormatPcm = 1;
inline constexpr int kWavFormatALaw = 6;
inline constexpr int kWavFormatMuLaw = 7;

/// As it lies in the file.
struct WavHeader {
  using ChunkId = std::array<char, 4>;
  struct Chunk {
    ChunkId id;
    uint32_t size;
  };

  Chunk riff;
  ChunkId riff_type;
  Chunk fmt;
  uint16_t format;
  uint16_t channels;
  uint32_t sample_rate;
  uint32_t byte_rate;
  uint16_t block_align;
  uint16_t bits_per_sample;
  Chunk data;
};

/// What the RIFF size counts besides the samples.
inline constexpr uint32_t kRiffSizeWithoutData = kWavHeaderSize - sizeof(WavHeader::Chunk);

/// Checks nothing: a value too large for its field is cut to it.
WavHeader MakeWavHeader(int num_channels, uint32_t sample_rate, int format, uint32_t bits_per_sample,
                        uint32_t data_bytes);

/// Where ReadWavHeader() gets its bytes.
class ReadableWav {
 public:
  /// Returns the bytes read, fewer than `bytes` at the end.
  virtual size_t Read(void* buffer, size_t bytes) = 0;
  virtual ~ReadableWav() = default;
};

/// Whether a header can describe this: 8- or 16-bit PCM or 8-bit A-law or mu-law, in whole sample frames, with every
/// size fitting its field.
bool CheckWavParameters(int num_channels, int sample_rate, int format, int bytes_per_sample, uint32_t num_samples);

/// Fills kWavHeaderSize bytes. Parameters that fail CheckWavParameters() are fatal.
void BuildWavHeader(uint8_t* header, int num_channels, int sample_rate, int format, int bytes_per_sample,
                    uint32_t num_samples);

/// Reads up to the first sample. False unless the header is consistent and "data" directly follows "fmt ".
bool ReadWavHeader(ReadableWav* readable, int* num_channels, int* sample_rate, int* format, int* bytes_per_sample,
                   uint32_t* num_samples);

}  // namespace vozerididozirar
