#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Strict 16-bit PCM WAV files for tools and experiments: every failure is fatal, so nothing that runs in a client may
// use them. Samples are interleaved, counts are over all channels, and floats are in the int16 range.

namespace vozerididozirar {

class WavFileReader {
 public:
  explicit WavFileReader(const std::string& path);
  WavFileReader(const WavFileReader&) = delete;
  WavFileReader& operator=(const WavFileReader&) = delete;
  ~WavFileReader();

  /// Both return the samples read, fewer than `count` at the end.
  uint32_t ReadSamples(uint32_t count, int16_t* samples);
  uint32_t ReadSamples(uint32_t count, float* samples);

  int sample_rate() const { return sample_rate_; }
  int num_channels() const { return num_channels_; }
  uint32_t num_samples() const { return num_samples_; }

 private:
  int sample_rate_ = 0;
  int num_channels_ = 0;
  uint32_t num_samples_ = 0;
  uint32_t num_samples_remaining_ = 0;
  FILE* const file_handle_;
};

class WavFileWriter {
 public:
  WavFileWriter(const std::string& path, int sample_rate, int num_channels);
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;
  /// Writes the header; until then the file is not valid.
  ~WavFileWriter();

  /// `count` makes whole sample frames.
  void WriteSamples(const int16_t* samples, uint32_t count);
  void WriteSamples(const float* samples, uint32_t count);

  int sample_rate() const { return sample_rate_; }
  int num_channels() const { return num_channels_; }
  uint32_t num_samples() const { return num_samples_; }

 private:
  void CheckParameters() const;

  const int sample_rate_;
  const int num_channels_;
  uint32_t num_samples_ = 0;
  FILE* const file_handle_;
};

/// The writer as plain functions, for the procedural cores.
WavFileWriter* WavOut_Open(const char* path, int sample_rate, int num_channels);
void WavOut_WriteFloat(WavFileWriter* writer, const float* samples, uint32_t count);
int WavOut_SampleRate(const WavFileWriter* writer);
int WavOut_Channels(const WavFileWriter* writer);
uint32_t WavOut_SampleCount(const WavFileWriter* writer);
/// Finishes the file and deletes the writer, which may be null.
void WavOut_Close(WavFileWriter* writer);

}  // namespace vozerididozirar
