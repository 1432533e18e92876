#pragma once

#include <opusenc.h>

#include <memory>
#include <vector>

#include "codec/codec_base.h"
#include "system/freed_by.h"

namespace varadid {

/// Encodes an Ogg Opus stream with a page for each packet, and hands out the pages as they are finished.
class COggOpusEncoder final : public EncoderBase {
 public:
  COggOpusEncoder();

  void Release() override;
  int GetFrameBytes() override { return FrameBytesOf(settings_); }
  bool SetParameter(CodecParameter parameter) override;
  CodecParameter GetParameter() override;
  bool Init() override;
  void Uninit() override;
  bool EncodeToString(const int16_t* in, int in_bytes, std::string& out) override;
  bool GetSilenceFrameToString(std::string& out) override;

 private:
  /// What the stream has produced since Init(), for a look in the debugger.
  struct Statistics {
    int64_t bytes_written = 0;
    int64_t pages = 0;
    int64_t packet_bytes = 0;
    int64_t packets = 0;
    int64_t samples = 0;
    int32_t largest_packet = 0;
    int32_t smallest_packet = 256 * 1275 * 6;  // More than 255 streams of six full frames can fill.
    int32_t last_packet = 0;
    opus_int32 streams = 1;
    opus_int32 coupled_streams = 0;
    opus_int32 lookahead_samples = 0;
  };

  static int OnPage(void* self, const unsigned char* page, opus_int32 length);
  static void OnPacket(void* statistics, const unsigned char* packet, opus_int32 length, opus_uint32 flags);

  bool ApplySettings(int duration_code);

  CodecParameter settings_{};
  Statistics statistics_;
  std::string pages_;  // Finished and not yet handed out.
  std::string silence_;
  // As of Init(), whatever SetParameter() has said since.
  int frame_samples_ = 0;
  int channels_ = 0;
  std::vector<float> frame_;
  vozerididozirar::FreedBy<OggOpusComments, ope_comments_destroy> comments_;
  vozerididozirar::FreedBy<OggOpusEnc, ope_encoder_destroy> encoder_;  // Last: its callbacks use the members above.
};

}  // namespace varadid
