#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/speech/decoder/decoder_state.h"
#include "codec/speech/encoder/encoder_state.h"
#include "codec/speech/speech_codec.h"
#include "support/signals.h"

namespace test {

using SpeechPacket = std::vector<uint8_t>;

/// The speech encoder with its state laid open. Everything but the rates starts at the engine's defaults.
struct SpeechEncoder {
  explicit SpeechEncoder(int rate_hz = 16000, int bit_rate = 18000) {
    varadid::SpeechCodec_InitEncoder(&state, &control);
    control = {rate_hz, std::min(rate_hz, 24000), rate_hz / 50, bit_rate, 0, 1, 0, 0};
  }

  /// Leaves the call's result in `result`.
  SpeechPacket Encode(PcmView input, int room = 2 * varadid::kSpeechMaxPayloadBytes) {
    const Pcm exact(input.begin(), input.end());  // Nothing readable lies behind it.
    SpeechPacket packet(room);
    result = SpeechCodec_Encode(&state, &control, exact.data(), static_cast<int>(exact.size()), packet.data(), &room);
    packet.resize(room);
    return packet;
  }

  /// One call for each packet's worth of input.
  std::vector<SpeechPacket> EncodeAll(PcmView input) {
    std::vector<SpeechPacket> packets;
    for (size_t at = 0; at + control.packetSamples <= input.size(); at += control.packetSamples) {
      packets.push_back(Encode(input.subspan(at, control.packetSamples)));
      EXPECT_EQ(result, 0);
    }
    return packets;
  }

  varadid::speech::SpeechEncState state;
  varadid::SpeechEncoderControl control;
  int result = 0;
};

struct SpeechDecoder {
  explicit SpeechDecoder(int rate_hz = 16000) : control{rate_hz, 0, 0, 0, 0} {
    varadid::SpeechCodec_InitDecoder(&state);
  }

  /// One frame; an empty packet counts as lost. Leaves the call's result in `result`.
  Pcm Decode(const SpeechPacket& packet) {
    Pcm pcm(varadid::kSpeechMaxOutputSamples);
    int samples = 0;
    result = SpeechCodec_Decode(&state, &control, packet.empty(), packet.data(), static_cast<int>(packet.size()),
                                pcm.data(), &samples);
    pcm.resize(samples);
    return pcm;
  }

  Pcm DecodeAll(std::span<const SpeechPacket> packets) {
    Pcm all;
    for (const SpeechPacket& packet : packets) {
      do {
        const Pcm frame = Decode(packet);
        EXPECT_EQ(result, 0);
        all.insert(all.end(), frame.begin(), frame.end());
      } while (control.moreInternalFrames);
    }
    return all;
  }

  varadid::speech::SpeechDecState state;
  varadid::SpeechDecoderControl control;
  int result = 0;
};

inline varadid::SpeechPacketToc TocOf(const SpeechPacket& packet) {
  varadid::SpeechPacketToc toc;
  varadid::SpeechCodec_GetPacketToc(packet.data(), static_cast<int>(packet.size()), &toc);
  return toc;
}

/// Glottal pulses with a period of `lag` samples, through one formant.
inline Pcm Vowel(int lag, size_t samples) {
  std::vector<double> formant(40);
  for (size_t i = 0; i < formant.size(); ++i) formant[i] = std::pow(0.85, i) * std::cos(0.4 * static_cast<double>(i));
  Pcm pulses(samples);
  for (size_t i = 0; i < samples; i += lag) pulses[i] = 10000;
  return Convolve(pulses, formant);
}

}  // namespace test
