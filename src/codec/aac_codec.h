#pragma once

#include <fdk-aac/aacdecoder_lib.h>
#include <fdk-aac/aacenc_lib.h>

#include <array>
#include <memory>
#include <vector>

#include "codec/codec_base.h"
#include "system/freed_by.h"

namespace varadid {

enum class AacMode {
  kLowComplexity = 0,   ///< AAC-LC in ADTS frames.
  kHighEfficiency = 1,  ///< HE-AAC with SBR and parametric stereo, in ADTS frames.
  kLowDelay = 2,        ///< AAC-ELD with SBR, as raw access units of one fixed configuration.
};

/// Decodes the three AAC types. The library keeps partial frames and the concealment history between calls.
class CFdkAacDecoder final : public DecoderBase {
 public:
  explicit CFdkAacDecoder(AacMode mode);

  bool Init() override;
  void Uninit() override { decoder_.reset(); }
  bool Decode(const uint8_t* in, int in_len, void* out, int* out_len) override;
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;
  bool DecodeLossToString(std::string& out) override;
  CodecParameter GetParameter() override { return parameter_; }

  int channels() const { return parameter_.channels; }
  int sample_rate_hz() const { return parameter_.sampleRate; }

 private:
  /// Hands `in` to the library piece by piece, and calls `decode` after each piece until that fails.
  template <typename Step>
  bool Feed(const uint8_t* in, int in_len, Step decode);
  AAC_DECODER_ERROR DecodeFrame(std::string& out);
  void AppendFrame(int channels, std::string& out) const;

  const AacMode mode_;
  const CodecParameter parameter_;
  vozerididozirar::FreedBy<AAC_DECODER_INSTANCE, aacDecoder_Close> decoder_;
  std::array<int16_t, 4096> pcm_{};
};

/// Encodes the three AAC types, each in the one format of its GetCodecParameter().
class CFdkAacEncoder final : public EncoderBase {
 public:
  explicit CFdkAacEncoder(AacMode mode);

  int GetFrameBytes() override { return static_cast<int>(frame_.size()) * kBytesPerSample; }
  CodecParameter GetParameter() override { return parameter_; }
  bool Init() override;
  void Uninit() override;
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrameToString(std::string& out) override;
  void SetEncBitRate(int bits_per_second) override;

 private:
  static void Close(AACENCODER* encoder) { aacEncClose(&encoder); }

  CFdkAacEncoder(AacMode mode, const CodecParameter& parameter) : mode_(mode), parameter_(parameter) {}

  const AacMode mode_;
  CodecParameter parameter_;  // For the next Init().
  CodecParameter running_{};  // As of the last one.
  vozerididozirar::FreedBy<AACENCODER, Close> encoder_;
  std::vector<int16_t> frame_;  // Empty without an encoder.
  std::array<char, kMaxAacEncodedBytes> packet_{};
  std::string silence_;
};

}  // namespace varadid
