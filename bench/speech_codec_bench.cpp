#include <array>

#include "support/codecs.h"
#include "support/speech.h"
#include "yardstick.h"

namespace {

constexpr double kSeconds = 20;  // The yardstick's own speech.

/// The argument is the complexity; the engine's default is 1.
void SpeechCodecBothWays(benchmark::State& state) {
  const test::Pcm speech = test::Speech(16000, kSeconds);
  const test::Encoder encoder = test::OpenEncoder(varadid::kAudioCodecSpeech);
  const test::Decoder decoder = test::OpenDecoder(varadid::kAudioCodecSpeech);
  encoder->SetComplexity(static_cast<int>(state.range(0)));

  std::array<uint8_t, varadid::kMaxSpeechEncodedBytes> packet;
  std::array<int16_t, 320> frame;
  for (auto _ : state) {
    for (size_t at = 0; at < speech.size(); at += frame.size()) {
      int packet_bytes = 0;
      int frame_bytes = 0;
      encoder->Encode(&speech[at], sizeof frame, packet.data(), &packet_bytes);
      decoder->Decode(packet.data(), packet_bytes, frame.data(), &frame_bytes);
    }
  }
  bench::SetAudioSeconds(state, kSeconds);
}
BENCHMARK(SpeechCodecBothWays)->DenseRange(0, 2);

}  // namespace
