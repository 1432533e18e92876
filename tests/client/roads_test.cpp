// Which way the audio takes through the engine in each scenario: who waits for whom, and where it is mixed.

#include <optional>

#include "support/engine_fixture.h"

namespace test {
namespace {

using namespace varadid;

using Roads = EngineFixture;

// Echo control must meet both directions from the same moment on, so in a call neither runs before the other has.
TEST_F(Roads, InACallNeitherDirectionRunsBeforeTheOther) {
  microphone_.SetSignal(Tone(400));
  RenderSource source(Sine(1000, kRateHz, 1, 5000));
  CaptureSink sink;
  TapCounter taps;
  engine_->setlistener(&taps);
  const auto capture = StartCapture(sink);
  const auto render = StartRender(source);
  for (const auto& [feature, waits] : {std::pair{kFeatureVOIP, true},
                                       {kFeatureHDVOIP, true},
                                       {kFeatureCommon, false},
                                       {kFeatureSpeechMsg, false},
                                       {kFeatureLiveBroadcast, false}}) {
    for (standin::Endpoint* silent : {&speaker_, &microphone_}) {
      SCOPED_TRACE(testing::Message() << feature << (silent == &speaker_ ? ", speaker" : ", microphone") << " stalled");
      silent->SetStalled(true);
      engine_->Start(feature);
      Sleep(400);
      sink.audio.Take();
      TakePlayed();
      source.pulled = 0;
      taps.blocks[0] = 0;
      Sleep(1000);
      if (silent == &speaker_) {
        EXPECT_NEAR(taps.blocks[0], 100, 2) << "the microphone runs";
        EXPECT_EQ(sink.audio.Take().size(), waits ? 0u : size_t{kRateHz});
      } else {
        EXPECT_EQ(source.pulled, waits ? 0u : size_t{kRateHz});
        EXPECT_NEAR(Amplitude(TakePlayed(), 1000), waits ? 0 : 5000, 50);
      }
      engine_->Stop();
      silent->SetStalled(false);
    }
  }
  engine_->Removelistener(&taps);
}

// A call is played just as echo control hears it: mixed to 32 kHz mono. Everything else keeps the device's format.
TEST_F(Roads, ACallIsPlayedAtTheRateAndInTheChannelsOfEchoControl) {
  const Pcm left = Add(Sine(1000, kRateHz, 1, 5000), Sine(18000, kRateHz, 1, 5000));
  const Pcm right = Add(Sine(3000, kRateHz, 1, 5000), Sine(18000, kRateHz, 1, 5000));
  RenderSource source(Interleave(left, right));
  const Owned<IAudioRender> render(engine_->CreateAudioRender());
  render->Open(kRateHz, 2, 16, 0);
  render->Start(&source);
  for (const auto& [feature, in_call] : {std::pair{kFeatureVOIP, true},
                                         {kFeatureHDVOIP, true},
                                         {kFeatureCommon, false},
                                         {kFeatureSpeechMsg, false},
                                         {kFeatureLiveBroadcast, false}}) {
    SCOPED_TRACE(feature);
    engine_->Start(feature);
    const Pcm played = PlayedNext();  // The left channel.
    EXPECT_NEAR(Amplitude(played, 1000), in_call ? 2500 : 5000, 50);
    EXPECT_NEAR(Amplitude(played, 3000), in_call ? 2500 : 0, 50);
    EXPECT_NEAR(Amplitude(played, 18000), in_call ? 0 : 5000, 50) << "above what 32 kHz can carry";
    engine_->Stop();
  }
}

// Only an unprocessed broadcast that does not also play may pass the microphone on at its own rate; everything else
// goes through processing, at 32 kHz.
TEST_F(Roads, OnlyABroadcastThatNeitherProcessesNorPlaysKeepsTheFullBand) {
  microphone_.SetSignal(standin::Clip(Sine(18000, kRateHz, 1, 5000), 1, /*looped=*/true));
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  RenderSource source(Silence(kRateHz));
  using Switch = void (IAudioEngine::*)(bool);
  struct Case {
    AudioEngineFeature feature;
    Switch processing;
    bool playing;
    bool full_band;
  };
  const Case cases[] = {
      {kFeatureLiveBroadcast, nullptr, false, true},
      {kFeatureLiveBroadcast, &IAudioEngine::SetDenoiseEnabled, false, false},
      {kFeatureLiveBroadcast, &IAudioEngine::SetAECEnabled, false, false},
      {kFeatureLiveBroadcast, &IAudioEngine::SetAGCEnabled, false, false},
      {kFeatureLiveBroadcast, nullptr, true, false},
      {kFeatureCommon, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feature << ", " << (c.processing != nullptr) << ", " << c.playing);
    if (c.processing) (engine_.get()->*c.processing)(true);
    std::optional<Owned<IAudioRender>> render;
    if (c.playing) render.emplace(StartRender(source));
    engine_->Start(c.feature);
    EXPECT_NEAR(Amplitude(CapturedNext(sink), 18000), c.full_band ? 5000 : 0, 50);
    engine_->Stop();
    if (c.processing) (engine_.get()->*c.processing)(false);
  }
}

}  // namespace
}  // namespace test
