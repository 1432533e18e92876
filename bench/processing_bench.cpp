#include <memory>

#include "processing/audio_processing.h"
#include "support/speech.h"
#include "yardstick.h"

namespace vozerididozirar {
namespace {

/// High-pass, noise suppression, gain control and voice detection as a call runs them: at 32 kHz, in stereo.
void CaptureProcessing32kStereo(benchmark::State& state) {
  constexpr int kRateHz = 32000;
  constexpr int kFrames = kRateHz / 100;
  constexpr double kSeconds = 5;
  const test::Pcm input = test::Interleave(
      test::Add(test::Speech(kRateHz, kSeconds), test::WhiteNoise(kRateHz, kSeconds, 200, 1)),
      test::Add(test::Speech(kRateHz, kSeconds, test::Talker::kPlayer), test::WhiteNoise(kRateHz, kSeconds, 200, 2)));

  const std::unique_ptr<AudioProcessing> module(NewAudioProcessing());
  module->GetNoiseSuppression()->set_aggressiveness(kNoiseStrongest);
  module->GetGainControl()->set_mode(GainControl::kAutoDigital);
  module->GetHighPassFilter()->SetEnabled(true);
  module->GetNoiseSuppression()->SetEnabled(true);
  module->GetGainControl()->SetEnabled(true);
  module->GetVoiceDetection()->SetEnabled(true);

  AudioFrame frame;
  for (auto _ : state) {
    for (size_t start = 0; start < input.size(); start += 2 * kFrames) {
      frame.Assign(&input[start], kFrames, kRateHz, 2);
      benchmark::DoNotOptimize(module->ProcessCaptureFrame(&frame));
    }
  }
  bench::SetAudioSeconds(state, kSeconds);
}
BENCHMARK(CaptureProcessing32kStereo);

}  // namespace
}  // namespace vozerididozirar
