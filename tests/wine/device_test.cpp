// The device module on a Core Audio and a wave API that are not ours. The sound server feeds its speaker to its
// microphone.
#include <gtest/gtest.h>
#include <windows.h>

#include "device/fake_engine.h"
#include "support/measures.h"

namespace test {
namespace {

using namespace vozerididozirar;

void ExpectToneToComeBack(AudioLayer wanted_layer) {
  constexpr double kToneHz = 1000;
  FakeEngine engine;
  const ModulePtr module = OpenModule(engine, wanted_layer);
  ASSERT_NE(module, nullptr);
  AudioLayer layer = kDummyAudio;
  module->GetActiveAudioLayer(&layer);
  ASSERT_EQ(layer, wanted_layer);
  EXPECT_FALSE(module->GetPlayoutDeviceMap()->Snapshot().empty());

  uint32_t playout_hz = 0;
  ASSERT_EQ(module->InitPlayout(), 0);
  ASSERT_EQ(module->InitRecording(), 0);
  module->GetPlayoutSampleRate(&playout_hz);
  engine.playout.samples = Duplicate(Sine(kToneHz, static_cast<int>(playout_hz), 10));
  ASSERT_EQ(module->StartPlayout(), 0);
  ASSERT_EQ(module->StartRecording(), 0);
  Sleep(3000);
  EXPECT_EQ(module->StopRecording(), 0);
  EXPECT_EQ(module->StopPlayout(), 0);
  EXPECT_EQ(module->Terminate(), 0);

  // This runs in real time, where a busy machine drops blocks: a clean tenth of a second anywhere is the proof.
  const auto rate_hz = static_cast<int>(engine.captured.rate_hz);
  const Pcm heard = Channel(engine.captured.samples, 0);
  SineFit best{0, 0};
  for (size_t at = 0, length = rate_hz / 10; length > 0 && at + length <= heard.size(); at += length) {
    const SineFit fit = FitSine(PcmView(heard).subspan(at, length), kToneHz, rate_hz);
    if (fit.amplitude > 100 && fit.snr_db > best.snr_db) best = fit;
  }
  testing::Test::RecordProperty("snr_db", static_cast<int>(best.snr_db));
  EXPECT_GT(best.snr_db, 30);
  EXPECT_NEAR(best.amplitude, 10000, 1000);
}

TEST(CoreAudio, ATonePlayedComesBackThroughCapture) { ExpectToneToComeBack(kWindowsCoreAudio); }
TEST(Wave, ATonePlayedComesBackThroughCapture) { ExpectToneToComeBack(kWindowsWaveAudio); }

}  // namespace
}  // namespace test
