#include "support/mp3.h"

#include "codec/mp3/mp3_stream_decoder.h"
#include "support/speech.h"
#include "yardstick.h"

namespace {

void Mp3Decode44100Stereo(benchmark::State& state) {
  constexpr int kRateHz = 44100;
  constexpr double kSeconds = 5;
  // The noise fills all sub-bands, as music does.
  const test::Pcm left = test::Add(test::Speech(kRateHz, kSeconds), test::WhiteNoise(kRateHz, kSeconds, 500));
  const test::Pcm right = test::Add(left, test::WhiteNoise(kRateHz, kSeconds, 500, 2));
  const std::string bytes = test::EncodeMp3({kRateHz, 2, test::Interleave(left, right)}, "-t -b 192");
  std::vector<uint8_t> stream(bytes.begin(), bytes.end());

  varadid::Mp3DecIo io{};
  varadid::Mp3StreamDecoder decoder;
  decoder.Start(&io, false, true, 1, 0);
  io.inputBuffer = stream.data();
  io.inputLength = static_cast<int32_t>(stream.size());
  for (auto _ : state) {
    io.inputUsed = 0;
    do {
      io.outputSamples = varadid::Mp3StreamDecoder::kOutputSamples;
    } while (decoder.DecodeFrame(&io) == varadid::Mp3StreamDecoder::kFrameDecoded);
  }
  bench::SetAudioSeconds(state, kSeconds);
}
BENCHMARK(Mp3Decode44100Stereo);

}  // namespace
