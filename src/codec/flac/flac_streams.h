#pragma once

#include "codec/flac/buffered_flac_decoder.h"
#include "codec/flac/buffered_flac_encoder.h"

namespace varadid {

/// A handle on a FLAC decoder for an owner that only deletes it.
class DecoderCommon {
 public:
  virtual ~DecoderCommon() = default;
};

/// Decodes a live stream, which cannot seek and never ends. Reports damage on standard output.
class StreamDecoder final : public BufferedFlacDecoder, public DecoderCommon {
 public:
  explicit StreamDecoder(bool ignore_errors = false) : ignore_errors_(ignore_errors) {}

 private:
  FLAC__StreamDecoderReadStatus read_callback(FLAC__byte /*buffer*/[], size_t* /*bytes*/) override {
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  FLAC__StreamDecoderWriteStatus write_callback(const FLAC__Frame* /*frame*/,
                                                const FLAC__int32* const /*channels*/[]) override {
    return error_occurred_ ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  void error_callback(FLAC__StreamDecoderErrorStatus status) override {
    if (ignore_errors_) return;
    std::printf("ERROR: got error callback: err = %u (%s)\n", static_cast<unsigned>(status),
                FLAC__StreamDecoderErrorStatusString[status]);
    error_occurred_ = true;
  }

  const bool ignore_errors_;
  bool error_occurred_ = false;
};

/// Encodes a live stream. It cannot seek, so the header is never rewritten with the stream's length and checksum.
class StreamEncoder final : public BufferedFlacEncoder {
 private:
  FLAC__StreamEncoderWriteStatus write_callback(const FLAC__byte /*buffer*/[], size_t /*bytes*/, uint32_t /*samples*/,
                                                uint32_t /*frame*/) override {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
};

}  // namespace varadid
