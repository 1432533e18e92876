#include <benchmark/benchmark.h>

#include <array>

#include "preproc/pre_proc.h"
#include "signal/qmf_state.h"
#include "support/measures.h"
#include "support/speech.h"
#include "system/freed_by.h"
#include "yardstick.h"

namespace {

using namespace vozerididozirar;

constexpr int kRateHz = 32000;
constexpr int kBlock = 320;
constexpr int kBand = kBlock / 2;
constexpr double kSeconds = 10;

/// The echo of `far_end` in a room, as the processing module hands it over: each block's low band, then its high band.
test::Pcm EchoInBands(test::PcmView far_end) {
  const test::Pcm echo = test::Delay(test::Convolve(far_end, test::RoomResponse(kRateHz)), kRateHz / 10);
  test::Pcm bands = test::Add(echo, test::WhiteNoise(kRateHz, kSeconds, 10));
  QmfState qmf;
  for (size_t at = 0; at < bands.size(); at += kBlock) qmf.Split(&bands[at], kBlock, &bands[at], &bands[at + kBand]);
  return bands;
}

/// Both stages for two capture channels, as the engine runs them in a call.
void EchoCanceller32kStereo(benchmark::State& state) {
  const test::Pcm far_end = test::Speech(kRateHz, kSeconds);
  const test::Pcm near_end = EchoInBands(far_end);
  test::Pcm out(near_end.size());
  std::array<FreedBy<PreProcState, PreProc_Free>, 2> channels;
  for (auto& channel : channels) {
    int error = 0;
    channel.reset(PreProc_Create(&error));
    PreProc_Init(channel.get(), kRateHz, kRateHz, kRateHz);
  }

  for (auto _ : state) {
    for (size_t at = 0; at < near_end.size(); at += kBlock) {
      const int16_t* const in_bands[] = {&near_end[at], &near_end[at + kBand]};
      int16_t* const out_bands[] = {&out[at], &out[at + kBand]};
      for (auto& channel : channels) {
        PreProc_BufferFarend(channel.get(), &far_end[at], kBlock);
        PreProc_Process(channel.get(), in_bands, 2, kBand, out_bands, true, true);
      }
    }
  }
  bench::SetAudioSeconds(state, kSeconds);
  state.counters["echo_removed_db"] = test::GainDb(test::Between(out, kRateHz, 4), test::Between(near_end, kRateHz, 4));
}
BENCHMARK(EchoCanceller32kStereo);

}  // namespace
