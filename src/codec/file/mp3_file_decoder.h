#pragma once

#include <array>
#include <optional>

#include "codec/file/file_decoder_base.h"
#include "codec/mp3/mp3_stream_decoder.h"

namespace varadid {

/// Reads MPEG Layer III, behind an ID3v2 tag if there is one. Damaged stretches and frames are left out.
class MP3DecoderImpl final : public FramedFileDecoder {
 public:
  MP3DecoderImpl() : FramedFileDecoder("MP3DecoderImpl") {}

 private:
  bool ReadStream() override;
  bool DecodeFrame(InputFile::Bytes frame, std::string& pcm) override;
  size_t FrameAt(int position_ms) const override;

  int64_t SkipId3v2Tag();
  /// The offset of the next valid header.
  std::optional<int64_t> FindSync(int64_t from);
  /// Takes the format from the first header that another one follows, and returns where the audio begins.
  std::optional<int64_t> FindFirstFrame(int64_t from);
  bool IndexFrames(int64_t from);

  Mp3StreamDecoder stream_;
  Mp3DecIo io_{};
  std::array<int16_t, Mp3StreamDecoder::kOutputSamples> pcm_{};
};

}  // namespace varadid
