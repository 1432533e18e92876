// The whole engine on a system that is too old for Core Audio.
#include <standin/desktop.h>
#include <standin/wave.h>

#include "support/engine_fixture.h"

namespace test {
namespace {

struct OldSystem {
  standin::ScopedSystemVersion version{{.major_version = 5, .minor_version = 1}};
  standin::ScopedWaveDrivers drivers{
      {.mixers = {
           {{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {{.name = L"speaker"}}, {{MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT}}},
            {MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
             {{.name = L"microphone"}},
             {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE}}}}}}};
};

// The order of the bases matters: OldSystem puts the old version and the drivers in place before
// EngineFixture is built, and takes them away only after it is gone.
class WaveCall : protected OldSystem, public EngineFixture {};

TEST_F(WaveCall, CarriesBothDirectionsAndControlsTheVolume) {
  microphone_.SetSignal(Tone(700));
  engine_->Start(varadid::kFeatureVOIP);
  CaptureSink sink;
  RenderSource source(Sine(1000, kRateHz, 10, 5000));
  const auto capture = StartCapture(sink);
  const auto render = StartRender(source);
  Sleep(2000);

  // One device plays and one records.
  EXPECT_EQ(standin::LiveObjects("wave device"), 2);
  EXPECT_NEAR(Amplitude(PlayedNext(), 1000), 5000, 500);
  EXPECT_NEAR(Amplitude(CapturedNext(sink), 700), 5000, 500);
  EXPECT_TRUE(engine_->SetSpeakerVolume(50));
  Sleep(3000);
  // Half of the mixer's range of 0 to 65535 is 32767; the tolerance of 400 is under one percent of
  // the range.
  EXPECT_NEAR(drivers.Value(L"speaker"), 65535 / 2, 400);
}

}  // namespace
}  // namespace test
