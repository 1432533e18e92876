#pragma once

#include <opusfile.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "codec/codec_base.h"
#include "system/freed_by.h"

namespace varadid {

/// Decodes an Ogg Opus stream that arrives in pieces, one Opus packet a call. The PCM is always at 48000 Hz; the rate
/// that GetParameter() reports is the one that the stream's encoder was fed.
class COggOpusDecoder final : public DecoderBase {
 public:
  COggOpusDecoder();

  void Release() override;
  bool Init() override { return true; }  // The stream's first pieces set everything up.
  void Uninit() override;
  bool Decode(const uint8_t* in, int in_len, void* out, int* out_len) override;
  bool DecodeToString(const uint8_t* in, int in_len, std::string& out) override;
  bool DecodeLossToString(std::string& out) override;
  CodecParameter GetParameter() override;

 private:
  static constexpr size_t kMaxSamples = kMaxOpusDecodedBytes / kBytesPerSample;

  static int OnRead(void* self, unsigned char* buffer, int room);

  /// `opened` is the word that the log has for an opened stream.
  bool DecodePiece(const uint8_t* in, int in_len, const char* opened, std::string& out);
  bool Enqueue(std::span<const uint8_t> piece);
  bool BeginStream(std::span<const uint8_t> piece, const char* opened, std::string& out);
  int ReadPacket();
  int ReadPacketPastHoles();
  void AppendPacket(int samples, std::string& out);
  const OpusHead& head() const { return *op_head(reader_.get(), -1); }

  std::vector<uint8_t> unread_;
  vozerididozirar::FreedBy<OggOpusFile, op_free> reader_;  // Null until the first audio page has come.
  int frame_samples_ = 0;                                  // Per channel, of the latest packet.
  std::array<float, kMaxSamples> decoded_{};
  std::array<int16_t, kMaxSamples> pcm_{};
};

/// A listening aid: install Decode() with `op_set_decode_callback`, this object as its context, and the reader conceals
/// a share of its packets as if they were lost.
class OggOpusLossSimulator {
 public:
  explicit OggOpusLossSimulator(float loss_percent) : loss_percent_(loss_percent) {}

  static int Decode(void* self, OpusMSDecoder* decoder, void* pcm, const ogg_packet* packet, int samples, int channels,
                    int format, int link);

 private:
  bool DrawLoss();

  const float loss_percent_;
  std::minstd_rand random_;  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same losses in every run.
};

}  // namespace varadid
