#include <benchmark/benchmark.h>
#include <speex/speex_resampler.h>

#include <vector>

#include "mixing/audio_convert.h"
#include "mixing/block_mixer.h"
#include "support/signals.h"
#include "yardstick.h"

namespace {

constexpr double kBlockSeconds = 0.01;

test::Pcm StereoBlock(int rate_hz, uint64_t seed = 1) {
  return test::WhiteNoise(2 * rate_hz, kBlockSeconds, 8000, seed);
}

void ConvertStereo(benchmark::State& state) {
  const int from_hz = static_cast<int>(state.range(0));
  const int to_hz = static_cast<int>(state.range(1));
  const test::Pcm input = StereoBlock(from_hz);
  test::Pcm output = StereoBlock(to_hz);
  varadid::CAudioConvert converter(from_hz, to_hz, 2, 2);
  for (auto _ : state) benchmark::DoNotOptimize(converter.ConvertFrame10ms(input.data(), output.data()));
  bench::SetAudioSeconds(state, kBlockSeconds);
}
BENCHMARK(ConvertStereo)->Args({48000, 32000})->Args({44100, 48000});

/// The same job for SpeexDSP's resampler at quality 4: the converter should cost no more.
void ConvertStereoWithSpeexDsp(benchmark::State& state) {
  const int from_hz = static_cast<int>(state.range(0));
  const int to_hz = static_cast<int>(state.range(1));
  const test::Pcm input = StereoBlock(from_hz);
  test::Pcm output = StereoBlock(to_hz);
  SpeexResamplerState* resampler = speex_resampler_init(2, from_hz, to_hz, 4, nullptr);
  for (auto _ : state) {
    spx_uint32_t input_frames = from_hz / 100;
    spx_uint32_t output_frames = to_hz / 100;
    speex_resampler_process_interleaved_int(resampler, input.data(), &input_frames, output.data(), &output_frames);
  }
  speex_resampler_destroy(resampler);
  bench::SetAudioSeconds(state, kBlockSeconds);
}
BENCHMARK(ConvertStereoWithSpeexDsp)->Args({48000, 32000})->Args({44100, 48000});

/// Loud enough to keep the gain at work.
void MixEightStreams(benchmark::State& state) {
  std::vector<test::Pcm> streams;
  std::vector<varadid::AudioBlock> blocks;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    const test::Pcm& stream = streams.emplace_back(StereoBlock(48000, seed));
    blocks.push_back({stream.data(), 2 * std::ssize(stream)});
  }
  test::Pcm output = StereoBlock(48000);
  varadid::CAudioBlockMixer mixer(480, 2);
  for (auto _ : state) benchmark::DoNotOptimize(mixer.MixInto(blocks.data(), 8, output.data()));
  bench::SetAudioSeconds(state, kBlockSeconds);
}
BENCHMARK(MixEightStreams);

}  // namespace
