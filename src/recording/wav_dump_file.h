#pragma once

#include <cstdint>
#include <string>

#include "signal/wav_header.h"
#include "system/file.h"

namespace varadid {

/// Writes PCM behind a plain WAV header, whose sizes the destructor fills in. For one thread at a time.
/// It serves dumps, so no fault is fatal: an object whose file could not be made does nothing.
class WavDumpFile {
 public:
  WavDumpFile(uint32_t sample_rate_hz, int channels, uint32_t bits_per_sample, const char* path);
  ~WavDumpFile();
  WavDumpFile(const WavDumpFile&) = delete;
  WavDumpFile& operator=(const WavDumpFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }

  /// False unless all of it was written. What the disk and the format's 4 GB had room for stays, and is counted.
  bool Write(const void* data, int bytes);

  /// Gives the header up for good: what is written next overwrites the file from its first byte.
  void Rewind();

  /// Closes and deletes the file.
  void Discard();

  /// Of 16-bit PCM, drops what was written once it exceeds 30 s. False when 60 s more have followed, or on failure.
  bool ApplySizeLimit();

 private:
  bool WriteHeader(FILE* file) const;
  bool RestartAfterHeader();

  vozerididozirar::ScopedFile file_;
  uint32_t byte_count_ = 0;
  vozerididozirar::WavHeader header_;
  const std::string path_;
  const uint64_t first_limit_bytes_;
  const uint64_t second_limit_bytes_;
  bool restarted_ = false;
  bool header_final_ = false;
};

}  // namespace varadid
