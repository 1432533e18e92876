#pragma once

#include <opus.h>

#include <array>
#include <memory>
#include <vector>

#include "codec/codec_base.h"
#include "system/freed_by.h"

namespace varadid {

/// Decodes bare Opus packets. The first successful Init() fixes the format; the history outlives Uninit() and Reset().
/// A packet that does not decode is logged and gives no PCM, but is no failure.
class AudioOpusDecoder final : public DecoderBase {
 public:
  bool Init() override;
  void Uninit() override { pcm_ = std::vector<int16_t>(); }
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;
  bool DecodeLoss(void* out, int* out_len) override;
  bool DecodeLossToString(std::string& out) override;
  bool SetParameter(CodecParameter parameter) override;
  CodecParameter GetParameter() override;

 private:
  bool IsReady() const { return !pcm_.empty(); }
  /// A null `packet` conceals `max_samples`.
  void AppendDecoded(const uint8_t* packet, int length, int max_samples, std::string& out);

  int sample_rate_hz_ = 48000;
  int channels_ = 2;
  vozerididozirar::FreedBy<OpusDecoder, opus_decoder_destroy> decoder_;
  size_t decoder_channels_ = 0;  // What `decoder_` was created with, whatever SetParameter() has said since.
  std::vector<int16_t> pcm_;
};

/// Encodes bare Opus packets, one a call. The first successful Init() fixes the format; later ones renew the settings.
class AudioOpusEncoder final : public EncoderBase {
 public:
  AudioOpusEncoder();

  int GetFrameBytes() override { return FrameBytesOf(settings_); }
  bool SetParameter(CodecParameter parameter) override;
  CodecParameter GetParameter() override;
  bool Init() override;
  void Uninit() override { pcm_ = std::vector<int16_t>(); }
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrame(void* out, int* out_len) override;
  bool GetSilenceFrameToString(std::string& out) override;
  void SetEncBitRate(int bits_per_second) override;

  /// Two spare slots after the interface's own. They stand for a setting that this encoder does not have.
  virtual int GetReserved() { return 0; }
  virtual void SetReserved(int /*value*/) {}

 private:
  bool IsReady() const { return !pcm_.empty(); }
  void ApplySettings();
  void PadToFrame(size_t filled_bytes, int frame_samples);
  void DropEncodedInput(int packet_bytes);

  CodecParameter settings_{};
  vozerididozirar::FreedBy<OpusEncoder, opus_encoder_destroy> encoder_;
  // What `encoder_` was created with, whatever SetParameter() has said since.
  int encoder_rate_hz_ = 0;
  size_t encoder_channels_ = 0;
  opus_int32 lookahead_samples_ = 0;
  std::vector<int16_t> pcm_;  // Its first `pending_bytes_` wait to be encoded.
  size_t pending_bytes_ = 0;
  std::array<uint8_t, kMaxOpusEncodedBytes> packet_{};
};

}  // namespace varadid
