#pragma once

#include "codec/codec_base.h"

namespace varadid {

/// Passes PCM through. It knows no format and cannot conceal a loss.
class CWavDecoder final : public DecoderBase {
 public:
  bool Init() override { return true; }
  void Uninit() override {}
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;
  bool DecodeLoss(void* /*out*/, int* /*out_len*/) override { return false; }
  bool DecodeLossToString(std::string& /*out*/) override { return false; }
  CodecParameter GetParameter() override { return {}; }
};

/// Passes PCM through, in frames of whatever size it is given.
class CWavEncoder final : public EncoderBase {
 public:
  int GetFrameBytes() override { return frame_bytes_; }
  CodecParameter GetParameter() override { return parameter_; }
  bool Init() override;
  void Uninit() override {}
  void Reset() override {}
  bool Encode(const int16_t* in, int in_bytes, void* out, int* out_len) override;
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrame(void* /*out*/, int* /*out_len*/) override { return false; }
  bool GetSilenceFrameToString(std::string& /*out*/) override { return false; }

 private:
  const CodecParameter parameter_ = GetCodecParameter(kAudioCodecPcm);
  int frame_bytes_ = 0;
};

}  // namespace varadid
