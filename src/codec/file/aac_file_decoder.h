#pragma once

#include <fdk-aac/aacdecoder_lib.h>

#include <array>
#include <memory>

#include "codec/codec_base.h"
#include "codec/file/file_decoder_base.h"
#include "system/freed_by.h"

namespace varadid {

/// Reads AAC in ADTS frames. A frame that cannot be decoded fails one request; the next goes on behind it.
class AACDecoderImpl final : public FramedFileDecoder {
 public:
  AACDecoderImpl() : FramedFileDecoder("AACDecoderImpl") {}

 private:
  bool ReadStream() override;
  bool DecodeFrame(InputFile::Bytes frame, std::string& pcm) override;
  size_t FrameAt(int position_ms) const override;

  void IndexFrames();
  bool StartDecoder();
  bool TryDecodeFirstFrame();
  /// Into `pcm_`. `caller` is for the log.
  bool Decode(InputFile::Bytes frame, const char* caller);

  vozerididozirar::FreedBy<AAC_DECODER_INSTANCE, aacDecoder_Close> decoder_;
  std::array<int16_t, 4096> pcm_{};
  int frame_size_ = 0;  // Samples per channel.
};

}  // namespace varadid
