#pragma once

#include <memory>
#include <vector>

#include "codec/codec_base.h"
#include "codec/flac/flac_streams.h"

namespace varadid {

/// Decodes a FLAC stream that arrives in pieces, at most one frame a call. Damaged frames are passed over.
class CFlacDecoder final : public DecoderBase {
 public:
  bool Init() override;
  void Uninit() override { decoder_.reset(); }
  void Reset() override;
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;
  bool DecodeLossToString(std::string& out) override;
  CodecParameter GetParameter() override;

 private:
  std::unique_ptr<StreamDecoder> decoder_;
};

/// Encodes a FLAC stream. The library finishes a block only when it has a sample of the next, so each call gives the
/// frame of the call before, the first gives the header, and the last block is never handed out.
class CFlacEncoder final : public EncoderBase {
 public:
  CFlacEncoder();

  int GetFrameBytes() override { return FrameBytesOf(settings_); }
  bool SetParameter(CodecParameter parameter) override;
  CodecParameter GetParameter() override;
  bool Init() override;
  void Uninit() override;
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrameToString(std::string& out) override;

 private:
  bool EncodeBlock();

  CodecParameter settings_{};  // For the next Init().
  CodecParameter running_{};   // As of the last one.
  std::unique_ptr<StreamEncoder> encoder_;
  std::vector<FLAC__int32> block_;
  std::string silence_;
};

}  // namespace varadid
