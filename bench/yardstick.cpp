#include "yardstick.h"

#include <opus.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "support/speech.h"

namespace bench {
namespace {

constexpr char kAudioSeconds[] = "audio_seconds";

/// Runs before every other benchmark, whatever the filter. Gives processor seconds per second of audio.
double MeasureYardstick() {
  constexpr int kRateHz = 16000;
  constexpr int kFrameSamples = kRateHz / 50;
  constexpr int kSeconds = 20;
  const test::Pcm speech = test::Speech(kRateHz, kSeconds);

  const std::unique_ptr<OpusEncoder, decltype(&opus_encoder_destroy)> encoder(
      opus_encoder_create(kRateHz, 1, OPUS_APPLICATION_VOIP, nullptr), opus_encoder_destroy);
  const std::unique_ptr<OpusDecoder, decltype(&opus_decoder_destroy)> decoder(opus_decoder_create(kRateHz, 1, nullptr),
                                                                              opus_decoder_destroy);
  opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(18000));
  opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(10));

  constexpr int kPasses = 4;
  std::array<unsigned char, 1500> packet;
  std::array<int16_t, kFrameSamples> decoded;
  const std::clock_t start = std::clock();
  for (int pass = 0; pass < kPasses; ++pass) {
    for (size_t at = 0; at < speech.size(); at += kFrameSamples) {
      const int bytes = opus_encode(encoder.get(), &speech[at], kFrameSamples, packet.data(), packet.size());
      benchmark::DoNotOptimize(opus_decode(decoder.get(), packet.data(), bytes, decoded.data(), kFrameSamples, 0));
    }
  }
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / (kPasses * kSeconds);
}

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    yardstick_load_ = MeasureYardstick();
    std::printf("%-52s %10s %10s\n", "", "yardsticks", "of a core");
    PrintRow("Yardstick (libopus, 16 kHz speech, both ways)", yardstick_load_);
    std::printf("\n");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      if (const auto seconds = run.counters.find(kAudioSeconds); seconds != run.counters.end()) {
        PrintRow(name, run.cpu_accumulated_time / (static_cast<double>(run.iterations) * seconds->second));
      } else {
        std::printf("%-74s", name.c_str());
      }
      for (const auto& [counter, value] : run.counters) {
        if (counter != kAudioSeconds) std::printf("  %s %.4g", counter.c_str(), value.value);
      }
      std::printf("%s\n", run.error_message.c_str());
      std::fflush(stdout);
    }
  }

 private:
  void PrintRow(const std::string& name, double load) const {
    std::printf("%-52s %10.3f %9.3f%%", name.c_str(), load / yardstick_load_, 100 * load);
  }

  double yardstick_load_ = 0;
};

}  // namespace

void SetAudioSeconds(benchmark::State& state, double seconds_per_iteration) {
  state.counters[kAudioSeconds] = seconds_per_iteration;
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
}
