#pragma once

#include <cstddef>
#include <cstdint>

// The plain 44-byte WAV header. Sample counts are over all channels.

namespace vozerididozirar {

inline constexpr size_t kWavHeaderSize = 44;

inline constexpr int kWavFormatPcm = 1;
inline constexpr int kWavFormatALaw = 6;
inline constexpr int kWavFormatMuLaw = 7;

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
