/*
 * Wraps the factory's codecs in owning pointers that release them, and runs a whole signal through
 * an encoder one frame at a time.
 */
#pragma once

#include <ravoaudio/audio_decoder.h>
#include <ravoaudio/audio_encoder.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/signals.h"

/// Whole signals through the codecs of the public factory.
namespace test {

struct ReleaseCodec {
  void operator()(varadid::IAudioEncoder* encoder) const { encoder->Release(); }
  void operator()(varadid::IAudioDecoder* decoder) const { decoder->Release(); }
};
using Encoder = std::unique_ptr<varadid::IAudioEncoder, ReleaseCodec>;
using Decoder = std::unique_ptr<varadid::IAudioDecoder, ReleaseCodec>;
using Packets = std::vector<std::string>;

/// An initialised codec.
inline Encoder OpenEncoder(int type) {
  // The pointer is used at once, so `type` must be one that the factory can make.
  Encoder encoder(CreateAudioEncoder(type));
  encoder->Init();
  return encoder;
}

inline Decoder OpenDecoder(int type) {
  Decoder decoder(CreateAudioDecoder(type));
  decoder->Init();
  return decoder;
}

inline const uint8_t* BytesOf(std::string_view packet) { return reinterpret_cast<const uint8_t*>(packet.data()); }

/// The packets for all the whole frames of `pcm`, without the empty ones.
inline Packets EncodeAll(varadid::IAudioEncoder& encoder, PcmView pcm) {
  const int frame_bytes = encoder.GetFrameBytes();
  const size_t frame_samples = static_cast<size_t>(frame_bytes) / sizeof(int16_t);
  Packets packets;
  // A frame size of 0 would never shorten `pcm`, hence the first test. With 640-byte frames, 1000
  // samples give three frames of 320 and the last 40 are dropped. A frame that fails or yields
  // nothing is skipped, so a packet's position need not be its frame's number.
  for (; frame_samples > 0 && pcm.size() >= frame_samples; pcm = pcm.subspan(frame_samples)) {
    std::string packet;
    if (encoder.EncodeToString(pcm.data(), frame_bytes, packet) && !packet.empty()) packets.push_back(packet);
  }
  return packets;
}

}  // namespace test
