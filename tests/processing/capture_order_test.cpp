#include <vector>

#include "module_fixture.h"
#include "reference/gain_core.h"
#include "reference/noise_suppressor.h"
#include "support/high_pass_reference.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

/// The stages of a call module are one chain: the high-pass filter takes the rumble out before the echo stage sees the
/// microphone, the noise suppressor cleans what the echo stage left, the gain control's analysis and processing both
/// see the suppressed signal, the far end reaches the gain control, and the echo flag that holds the gain down is the
/// pre-processor's. Built here from the models of the three cores around the echo stage of a second module, the chain
/// must give the same samples.
TEST(AudioProcessing, ChainsHighPassEchoStageNoiseSuppressionAndGainControlInThatOrder) {
  constexpr int kRateHz = 16000;
  constexpr size_t kChunk = kRateHz / 100;
  const Pcm far_end = Concat(Silence(kRateHz, 3), Scale(Speech(kRateHz, 7, Talker::kPlayer), 2));
  // A quiet near talker over noise and a rumble, which the gain lifts for three seconds; then the echo of the far end,
  // which must hold the gain where it is.
  const Pcm capture =
      Add(Add(Add(Scale(Delay(far_end, 480), 0.2), Scale(Speech(kRateHz, 10), 0.08)), WhiteNoise(kRateHz, 10, 150, 5)),
          Sine(30, kRateHz, 10, 2000));

  const Module module = NewModule();
  module->GetHighPassFilter()->SetEnabled(true);
  module->GetPreProcessor()->SetEnabled(true);
  module->GetNoiseSuppression()->set_aggressiveness(kNoiseStrongest);
  module->GetNoiseSuppression()->SetEnabled(true);
  module->GetGainControl()->set_compression_gain_db(0);
  module->GetGainControl()->set_mode(GainControl::kAutoDigital);
  module->GetGainControl()->SetEnabled(true);
  module->GetVoiceDetection()->SetEnabled(true);
  const Module echo_stage = NewModule();
  echo_stage->GetPreProcessor()->SetEnabled(true);
  const Module detector = NewModule();
  detector->GetVoiceDetection()->SetEnabled(true);

  reference::HighPass high_pass(/*narrow=*/false);
  reference::NoiseSuppressor suppressor(kRateHz);
  suppressor.SetPolicy(kNoiseStrongest);
  reference::GainCore gain(0, 255, /*digital*/ 2, kRateHz);
  ASSERT_TRUE(gain.SetConfig(3, 0, true));

  int echo_frames = 0, voiced_frames = 0;
  for (size_t start = 0; start + kChunk <= capture.size(); start += kChunk) {
    SCOPED_TRACE(testing::Message() << "frame " << start / kChunk);
    for (AudioProcessing* each : {module.get(), echo_stage.get()}) {
      AudioFrame render = FrameAt(far_end, start, kRateHz);
      ASSERT_EQ(each->AnalyzeRenderFrame(&render), kProcOk);
    }
    gain.FeedRender(&far_end[start], kChunk);

    AudioFrame frame = FrameAt(capture, start, kRateHz);
    ASSERT_EQ(module->ProcessCaptureFrame(&frame), kProcOk);
    Pcm filtered(capture.begin() + start, capture.begin() + start + kChunk);
    high_pass.Filter(filtered.data(), kChunk);
    AudioFrame expected = FrameAt(filtered, 0, kRateHz);
    ASSERT_EQ(echo_stage->ProcessCaptureFrame(&expected), kProcOk);
    const bool echo = echo_stage->GetPreProcessor()->capture_has_echo();
    echo_frames += echo;

    const std::vector<int16_t*> bands = {expected.samples};
    suppressor.Process(bands);
    const int32_t level = gain.EmulateMicLevel(bands, kChunk, 0);
    // The voice detector hears the chunk between the gain control's analysis and its processing.
    AudioFrame analysed = expected;
    ASSERT_EQ(detector->ProcessCaptureFrame(&analysed), kProcOk);
    voiced_frames += analysed.voiceActivity == kVoiceActive;
    ASSERT_TRUE(gain.Process(bands, kChunk, level, echo).ok);
    ASSERT_TRUE(std::equal(frame.samples, frame.samples + kChunk, expected.samples));
    ASSERT_EQ(frame.voiceActivity, analysed.voiceActivity);
  }
  // Otherwise the source of the echo flag, or what the detector hears, would not show.
  EXPECT_GT(echo_frames, 10);
  EXPECT_GT(voiced_frames, 10);
}

}  // namespace
}  // namespace vozerididozirar
