#pragma once

#include <cstdint>

#include "codec/file/file_decoder_base.h"

namespace varadid {

/// Reads RIFF WAVE files of 16-bit PCM.
class WavDecoderImpl final : public FileDecoderBase {
 public:
  bool Open(const char* path) override;
  int GetPCMData(void* buffer, uint32_t bytes) override;
  int Seek(int position_ms) override;

 private:
  /// The start of the "fmt " chunk's body.
  struct Format {
    uint16_t code;
    uint16_t channels;
    uint32_t sample_rate_hz;
    uint32_t bytes_per_second;
    uint16_t block_align;
    uint16_t bits_per_sample;
  };

  bool ReadHeaderData();
  bool AdoptData(const Format& format, int64_t offset, uint32_t size);
  int FrameBytes() const;

  int64_t data_start_ = 0;
  uint32_t data_size_ = 0;  // As the header has it; the file may end sooner.
  uint32_t data_read_ = 0;
};

}  // namespace varadid
