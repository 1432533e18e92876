#pragma once

#include <opus.h>
#include <opusenc.h>

#include <string>
#include <vector>

#include "support/signals.h"

/// The Opus encoders as plain calls of the libraries, with the settings and in the order that the two codec types give
/// them: what our wrappers must produce, byte for byte, from the same samples.
namespace reference {

/// Bare packets of 20 ms from a stereo encoder at 48000 Hz.
inline std::vector<std::string> OpusPackets(test::PcmView stereo, int bit_rate) {
  constexpr int kFrameSamples = 960;
  int error = OPUS_OK;
  OpusEncoder* const encoder = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(bit_rate));
  opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
  opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(0));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(10));
  opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));
  opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(2));
  opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
  opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
  opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(16));
  opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(OPUS_FRAMESIZE_20_MS));
  std::vector<std::string> packets;
  for (size_t at = 0; at + 2 * kFrameSamples <= stereo.size(); at += 2 * kFrameSamples) {
    unsigned char packet[1024];
    const int bytes = opus_encode(encoder, &stereo[at], kFrameSamples, packet, sizeof packet);
    packets.emplace_back(reinterpret_cast<const char*>(packet), static_cast<size_t>(bytes));
  }
  opus_encoder_destroy(encoder);
  return packets;
}

/// The whole Ogg stream, as far as the library has finished its pages, of frames of `frame_samples` at 48000 Hz.
inline std::string OggOpusStream(test::PcmView pcm, int channels, int frame_samples, int bit_rate, int complexity) {
  std::string stream;
  const OpusEncCallbacks callbacks = {[](void* stream, const unsigned char* page, opus_int32 length) {
                                        static_cast<std::string*>(stream)->append(reinterpret_cast<const char*>(page),
                                                                                  static_cast<size_t>(length));
                                        return 0;
                                      },
                                      [](void*) { return 0; }};
  OggOpusComments* const comments = ope_comments_create();
  int error = OPE_OK;
  OggOpusEnc* const encoder =
      ope_encoder_create_callbacks(&callbacks, &stream, comments, 48000, channels, channels <= 2 ? 0 : 1, &error);
  const int duration = frame_samples == 480    ? OPUS_FRAMESIZE_10_MS
                       : frame_samples == 960  ? OPUS_FRAMESIZE_20_MS
                       : frame_samples == 1920 ? OPUS_FRAMESIZE_40_MS
                                               : OPUS_FRAMESIZE_60_MS;
  ope_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(duration));
  ope_encoder_ctl(encoder, OPE_SET_MUXING_DELAY(10));
  ope_encoder_ctl(encoder, OPE_SET_SERIALNO(0));
  ope_encoder_ctl(encoder, OPE_SET_HEADER_GAIN(0));
  ope_encoder_ctl(encoder, OPE_SET_COMMENT_PADDING(512));
  ope_encoder_ctl(encoder, OPUS_SET_BITRATE(std::min(channels * 256000, bit_rate)));
  ope_encoder_ctl(encoder, OPUS_SET_VBR(1));
  ope_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(0));
  ope_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_AUTO));
  ope_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(complexity));
  ope_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
  ope_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(16));
  const size_t frame = static_cast<size_t>(frame_samples * channels);
  std::vector<float> floats(frame);
  for (size_t at = 0; at + frame <= pcm.size(); at += frame) {
    for (size_t i = 0; i < frame; ++i) floats[i] = static_cast<float>(pcm[at + i]) / 32768;
    ope_encoder_write_float(encoder, floats.data(), frame_samples);
  }
  const std::string finished = stream;  // Destroying the encoder would flush the rest.
  ope_encoder_destroy(encoder);
  ope_comments_destroy(comments);
  return finished;
}

}  // namespace reference
