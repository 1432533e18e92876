#include <vector>

#include "module_fixture.h"
#include "support/speech.h"

namespace vozerididozirar {
namespace {

using namespace test;

std::vector<VoiceActivityState> Detect(AudioProcessing& module, PcmView signal) {
  std::vector<VoiceActivityState> states;
  for (size_t start = 0; start < signal.size(); start += 320) {
    AudioFrame frame = FrameAt(signal, start, 32000);
    EXPECT_EQ(module.ProcessCaptureFrame(&frame), kProcOk);
    states.push_back(frame.voiceActivity);
  }
  return states;
}

TEST(VoiceDetection, HoldsVoiceForHalfASecondAfterSpeech) {
  const Module module = NewModule();
  const Pcm pause = Silence(32000, 1);
  EXPECT_EQ(std::ranges::count(Detect(*module, pause), kVoiceActive), 100) << "all is voice while it is off";

  module->GetVoiceDetection()->SetEnabled(true);
  EXPECT_EQ(std::ranges::count(Detect(*module, pause), kVoicePassive), 100);
  EXPECT_GT(std::ranges::count(Detect(*module, Speech(32000, 1.5)), kVoiceActive), 100);
  EXPECT_TRUE(module->GetVoiceDetection()->capture_has_voice());

  const auto after = Detect(*module, pause);
  EXPECT_EQ(std::ranges::count(after, kVoiceHangover), 51);
  EXPECT_EQ(after.back(), kVoicePassive);
  EXPECT_FALSE(module->GetVoiceDetection()->capture_has_voice());
}

TEST(VoiceDetection, AnOutsideDecisionReplacesOneChunk) {
  const Module module = NewModule();
  module->set_rate_hz(32000);
  module->GetVoiceDetection()->SetEnabled(true);
  module->GetVoiceDetection()->set_capture_has_voice(true);
  EXPECT_EQ(Detect(*module, Silence(32000, 0.01))[0], kVoiceUnknown);
  EXPECT_TRUE(module->GetVoiceDetection()->capture_has_voice());
  EXPECT_EQ(Detect(*module, Silence(32000, 0.01))[0], kVoicePassive);
}

TEST(VoiceDetection, AHigherLikelihoodFindsMoreVoice) {
  const Pcm faint = Add(Scale(Speech(32000, 4, Talker::kPlayer), 0.05), WhiteNoise(32000, 4, 60));
  const auto voiced_chunks = [&](VoiceLikelihood likelihood) {
    const Module module = NewModule();
    VoiceDetection& detection = *module->GetVoiceDetection();
    detection.SetEnabled(true);
    EXPECT_EQ(detection.set_detection_likelihood(likelihood), kProcOk);
    EXPECT_EQ(detection.set_detection_likelihood(VoiceLikelihood{4}), kProcBadParameter);
    EXPECT_EQ(detection.set_frame_ms(20), kProcBadParameter);
    return std::ranges::count(Detect(*module, faint), kVoiceActive);
  };
  EXPECT_GT(voiced_chunks(kLikelihoodHigh), voiced_chunks(kLikelihoodVeryLow) + 20);
}

}  // namespace
}  // namespace vozerididozirar
