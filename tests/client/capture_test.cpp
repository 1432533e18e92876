// What the captures receive: the microphone, pushed audio and loopback.

#include "support/engine_fixture.h"
#include "support/files.h"
#include "support/speech.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;

constexpr double kMicrophoneHz = 400, kPushedHz = 1100, kLoopbackHz = 2500;

class Capture : public EngineFixture {
 protected:
  /// Pushes whole periods of a tone, in real time.
  void PushTone(int rate_hz, int channels, int blocks) {
    const Pcm block = Duplicate(Sine(kPushedHz, rate_hz, 0.01, 5000), channels);
    for (int i = 0; i < blocks; ++i, Sleep(10)) {
      engine_->PushOuterData(block.data(), block.size() * 2, rate_hz, channels, 0, false);
    }
  }

  CaptureSink sink_;
};

TEST_F(Capture, AnUnprocessedBroadcastIsBitExact) {
  const Pcm stereo = Counter(2 * 2 * kRateHz);
  microphone_.SetSignal(standin::Clip(stereo, 2));
  const auto capture = StartCapture(sink_, 2);
  engine_->Start(kFeatureLiveBroadcast);
  Sleep(2500);
  EXPECT_EQ(Trimmed(sink_.audio.Take()), stereo);
}

TEST_F(Capture, EachSourceTypeHoldsExactlyItsSources) {
  microphone_.SetSignal(Tone(kMicrophoneHz));
  speaker_.SetSignal(Tone(kLoopbackHz));
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureLiveBroadcast);
  engine_->SetRecordfromRenderDevice(true);
  // After the eight types, values that are no type change nothing: what the type before them selected stays.
  const std::pair<int, std::string_view> kCases[] = {{0, "m"}, {1, "p"}, {2, "mpl"}, {3, "ml"}, {4, "mp"}, {5, "pl"},
                                                     {6, "l"}, {7, ""},  {3, "ml"},  {8, "ml"}, {-1, "ml"}};
  for (const auto& [type, sources] : kCases) {
    SCOPED_TRACE(type);
    engine_->SetAudioSourceType(static_cast<AudioSourceType>(type));
    const Thread pusher([this] { PushTone(48000, 2, 140); });
    const Pcm captured = CapturedNext(sink_);
    for (const auto& [source, frequency_hz] : {std::pair{'m', kMicrophoneHz}, {'p', kPushedHz}, {'l', kLoopbackHz}}) {
      EXPECT_NEAR(Amplitude(captured, frequency_hz), sources.find(source) != sources.npos ? 5000 : 0, 50) << source;
    }
  }
}

TEST_F(Capture, PushedAudioKeepsItsPitchInEveryLayout) {
  const auto capture = StartCapture(sink_);  // No scenario, so the pushes set the pace.
  engine_->SetAudioSourceType(kAudioSourceOuter);
  for (const int output_channels : {1, 2}) {
    engine_->SetCaptureOutputFormat(32000, output_channels);
    engine_->SetCaptureOutputFormat(50, 1);
    engine_->SetCaptureOutputFormat(48000, 3);
    for (const int channels : {1, 2, 6}) {
      PushTone(16000, channels, 50);
      const Pcm captured = sink_.audio.Take();
      EXPECT_EQ(captured.size(), kRateHz / 2);
      EXPECT_NEAR(Amplitude(captured, kPushedHz), 5000, 50) << channels << " to " << output_channels;
    }
  }
  const std::vector<float> floats(2 * 320, 0.25f);
  for (const int rate_hz : {0, 99, 192001, 32000, 32000}) {
    engine_->PushOuterData(floats.data(), floats.size() * sizeof(float), rate_hz, 0, 0, true);
  }
  const Pcm captured = sink_.audio.Take();
  ASSERT_EQ(captured.size(), 2 * 441);
  EXPECT_NEAR(captured.back(), 8192, 2);
  for (const int rate_hz : {100, 192000}) {  // The ends of the range: a block each.
    const std::vector<float> block(2 * rate_hz / 100, 0.25f);
    engine_->PushOuterData(block.data(), block.size() * sizeof(float), rate_hz, 0, 0, true);
    EXPECT_EQ(sink_.audio.Take().size(), 441u) << rate_hz;
  }
}

// Pushes of any length are regrouped into 10 ms blocks without losing or repeating a frame: mono is doubled, and of
// more channels the first two are kept.
TEST_F(Capture, PushedAudioArrivesSampleForSampleWhateverTheLengthOfThePushes) {
  const auto capture = StartCapture(sink_, 2);  // No scenario, so the pushes set the pace.
  engine_->SetAudioSourceType(kAudioSourceOuter);
  const size_t lengths[] = {1000, 7, 2400, 481, 480, 1};  // Frames per push; 4369 in all, 9 whole blocks and 400.
  const size_t frames = 4369, blocks = 9;
  for (const int channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    const Pcm pushed = Counter(frames * channels);
    for (size_t at = 0; const size_t length : lengths) {
      engine_->PushOuterData(pushed.data() + at * channels, length * channels * 2, kRateHz, channels, 0, false);
      at += length;
    }
    Pcm expected;
    for (size_t frame = 0; frame < blocks * kRateHz / 100; ++frame) {
      expected.push_back(pushed[frame * channels]);
      expected.push_back(pushed[frame * channels + (channels > 1 ? 1 : 0)]);
    }
    EXPECT_EQ(sink_.audio.Take(), expected);
    const Pcm rest(2 * (kRateHz / 100 - 400), 0);
    engine_->PushOuterData(rest.data(), rest.size() * 2, kRateHz, 2, 0, false);  // Ends the part block.
    ASSERT_EQ(sink_.audio.Take().size(), 2 * kRateHz / 100);
  }
}

// While the microphone runs, pushed audio gathers a cushion of five blocks before it joins, unless latency matters
// more.
// A stop forgets the pushed audio that waits to be mixed: the next scenario does not begin with the last one's.
TEST_F(Capture, PushedAudioDoesNotOutliveItsScenario) {
  const auto capture = StartCapture(sink_);
  engine_->SetAudioSourceType(kAudioSourceMicOuter);
  engine_->Start(kFeatureCommon);
  Sleep(500);
  const Pcm burst = Duplicate(Sine(kPushedHz, 48000, 0.3, 5000), 2);
  engine_->PushOuterData(burst.data(), burst.size() * 2, 48000, 2, 0, false);
  engine_->Stop();
  Sleep(300);
  sink_.audio.Take();
  engine_->Start(kFeatureCommon);
  Sleep(1000);
  const Pcm captured = sink_.audio.Take();
  ASSERT_GT(captured.size(), kRateHz / 2u);
  EXPECT_LT(Amplitude(captured, kPushedHz), 20);
}

TEST_F(Capture, PushedAudioJoinsTheMicrophoneAfterFiveBlocksOrAtOnce) {
  const auto capture = StartCapture(sink_, 2);
  engine_->SetAudioSourceType(kAudioSourceMicOuter);
  engine_->Start(kFeatureCommon);
  Sleep(500);
  const Pcm block(2 * kRateHz / 100, 1000);
  const auto blocks_heard = [&](int pushed) {
    sink_.audio.Take();
    for (int i = 0; i < pushed; ++i) engine_->PushOuterData(block.data(), block.size() * 2, kRateHz, 2, 0, false);
    Sleep(300);
    const Pcm captured = sink_.audio.Take();
    return std::ranges::count(captured, 1000) / static_cast<double>(block.size());
  };
  EXPECT_EQ(blocks_heard(4), 0);
  EXPECT_EQ(blocks_heard(1), 5);
  EXPECT_EQ(blocks_heard(2), 2) << "once ready, it stays so";

  engine_->SetAudioSourceType(kAudioSourceMic);  // Starts the cushion again.
  engine_->SetAudioSourceType(kAudioSourceMicOuter);
  EXPECT_EQ(blocks_heard(4), 0);
  engine_->SetAudioSourceType(kAudioSourceMic);
  engine_->SetAudioSourceType(kAudioSourceMicOuter);
  engine_->SetLowLatencyMode(true);
  EXPECT_EQ(blocks_heard(1), 1);
}

TEST_F(Capture, WithoutAMicrophoneLoopbackIsDeliveredAloneUnlessItMayOnlyBeMixed) {
  speaker_.SetSignal(Tone(kLoopbackHz));
  microphone_.SetSignal(Tone(kMicrophoneHz));
  microphone_.Remove();
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureLiveBroadcast);
  engine_->StartKalaok();
  for (const bool mixed_only : {false, true, false}) {
    engine_->SetLoopbackMixMode(mixed_only);
    const Pcm captured = CapturedNext(sink_);
    if (mixed_only) {
      EXPECT_THAT(captured, testing::IsEmpty());
    } else {
      EXPECT_NEAR(Amplitude(captured, kLoopbackHz), 5000, 50);
    }
  }
  microphone_.SetState(standin::EndpointState::kActive);
  Sleep(2000);
  const Pcm captured = CapturedNext(sink_);
  EXPECT_NEAR(Amplitude(captured, kLoopbackHz), 5000, 50);
  EXPECT_NEAR(Amplitude(captured, kMicrophoneHz), 5000, 50);
}

TEST_F(Capture, KaraokeMixesWhatIsPlayedAndPushedUntilItStops) {
  microphone_.SetSignal(Tone(kMicrophoneHz));
  speaker_.SetSignal(Tone(kLoopbackHz));
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureLiveBroadcast);
  for (const bool karaoke : {true, false}) {
    SCOPED_TRACE(karaoke);
    karaoke ? engine_->StartKalaok() : engine_->StopKalaok();
    const Thread pusher([this] { PushTone(48000, 2, 140); });
    const Pcm captured = CapturedNext(sink_);
    EXPECT_NEAR(Amplitude(captured, kMicrophoneHz), 5000, 50);
    EXPECT_NEAR(Amplitude(captured, kPushedHz), karaoke ? 5000 : 0, 50);
    EXPECT_NEAR(Amplitude(captured, kLoopbackHz), karaoke ? 5000 : 0, 50);
  }
}

TEST_F(Capture, LoopbackEndsWithItsScenarioOrWhenItIsSwitchedOff) {
  speaker_.SetSignal(Tone(kLoopbackHz));
  engine_->Start(kFeatureLiveBroadcast);
  for (const bool by_scenario : {true, false}) {
    engine_->StartKalaok();
    Sleep(200);
    EXPECT_EQ(speaker_.running_streams(), 1);
    if (by_scenario) {
      engine_->Start(kFeatureSpeechMsg);
    } else {
      engine_->StopKalaok();  // While the scenario that started it runs on.
    }
    Sleep(200);
    EXPECT_EQ(speaker_.running_streams(), 0);
  }
}

// Listening in on the system may end at any time, also while the engine is stopped: the caller waits one pass.
TEST_F(Capture, LoopbackIsSwitchedOffPromptlyWhileTheEngineIsStopped) {
  RenderSource source(Sine(kLoopbackHz, kRateHz, 1, 5000));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  EXPECT_TRUE(engine_->SetRecordfromRenderDevice(true));
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 2) << "playout and loopback";
  engine_->Stop();
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 2) << "the playout lingers, and nothing stops the loopback";
  const int64_t before_ms = time_.ElapsedMs();
  EXPECT_TRUE(engine_->SetRecordfromRenderDevice(false));
  EXPECT_LE(time_.ElapsedMs() - before_ms, 100);
  EXPECT_EQ(speaker_.running_streams(), 1);
}

// The caller waits for the loopback to stop, but no more than two seconds when the device thread is held up.
TEST_F(Capture, TheWaitForTheLoopbackToStopEndsAfterTwoSeconds) {
  engine_->Start(kFeatureLiveBroadcast);
  Sleep(300);
  const standin::ScopedBlock slow_device("IAudioClient::Initialize");
  EXPECT_TRUE(engine_->SetRecordfromRenderDevice(true));
  ASSERT_TRUE(slow_device.WaitUntilReached(200));
  const int64_t before_ms = time_.ElapsedMs();
  EXPECT_TRUE(engine_->SetRecordfromRenderDevice(false));
  EXPECT_EQ(time_.ElapsedMs() - before_ms, 2000);  // 40 looks, 50 ms apart.
  slow_device.Release();
  Sleep(300);
  EXPECT_EQ(speaker_.running_streams(), 0);
}

TEST_F(Capture, LoopbackThatIsSwitchedOffWhileItReopensDoesNotStayOn) {
  engine_->Start(kFeatureLiveBroadcast);
  engine_->StartKalaok();
  Sleep(200);
  engine_->Stop();
  engine_->ResetPlayoutDevice(speaker_.id().c_str());  // Leaves the loopback to be reopened by the next scenario.
  Sleep(200);
  engine_->StopKalaok();
  Sleep(200);

  const standin::ScopedBlock slow_device("IAudioClient::Initialize");
  engine_->Start(kFeatureLiveBroadcast);
  engine_->StartKalaok();
  ASSERT_TRUE(slow_device.WaitUntilReached(200));
  engine_->StopKalaok();
  slow_device.Release();
  Sleep(200);
  EXPECT_EQ(speaker_.running_streams(), 0);
}

TEST_F(Capture, TheListenerHearsAllNineTapsUntilItIsRemoved) {
  standin::Endpoint& headphones = sound_.Add(standin::Speaker(L"Headphones"));
  for (standin::Endpoint* endpoint : {&speaker_, &headphones}) endpoint->SetSignal(Tone(kLoopbackHz));
  TapCounter taps;
  engine_->setlistener(&taps);
  engine_->ResetPlayoutDevice(headphones.id().c_str());
  engine_->Start(kFeatureVOIP);
  engine_->StartKalaok();
  Sleep(1200);
  engine_->Removelistener(&taps);
  for (auto& blocks : taps.blocks) EXPECT_NEAR(blocks.exchange(0), 110, 10) << &blocks - taps.blocks;
  Sleep(200);
  for (auto& blocks : taps.blocks) EXPECT_EQ(blocks, 0);
}

TEST_F(Capture, FollowsMuteAndTheVirtualVolumeAndTellsVoiceFromSilence) {
  microphone_.SetSignal(standin::Clip(Speech(kRateHz, 1), 1, true));
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureVOIP);
  const Pcm full = CapturedNext(sink_);
  engine_->SetMicrophoneBoost(true, false, 50);
  EXPECT_NEAR(GainDb(full, CapturedNext(sink_)), -6, 0.1);
  EXPECT_GT(sink_.level, 0);

  engine_->SetInputMute(true);
  EXPECT_LE(Peak(CapturedNext(sink_)), 1);
  EXPECT_EQ(sink_.vad, vozerididozirar::kVoicePassive);
}

// Silence is called silence only where voice detection has heard all there is: not in an unprocessed broadcast, and
// not in a mix that holds more than the microphone.
TEST_F(Capture, SilenceIsMarkedPassiveOnlyWhereVoiceDetectionHeardAll) {
  struct Case {
    AudioEngineFeature feature;
    bool processed;
    AudioSourceType sources;
    int vad;
  };
  const Case cases[] = {
      {kFeatureCommon, false, kAudioSourceMic, vozerididozirar::kVoicePassive},
      {kFeatureLiveBroadcast, false, kAudioSourceMic, vozerididozirar::kVoiceActive},
      {kFeatureLiveBroadcast, true, kAudioSourceMic, vozerididozirar::kVoicePassive},
      {kFeatureCommon, false, kAudioSourceMicOuter, vozerididozirar::kVoiceActive},
      {kFeatureCommon, false, kAudioSourceMicLoopback, vozerididozirar::kVoiceActive},
  };
  const auto capture = StartCapture(sink_);
  engine_->SetInputMute(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feature << ", " << c.processed << ", " << c.sources);
    engine_->SetDenoiseEnabled(c.processed);
    engine_->SetAudioSourceType(c.sources);
    engine_->Start(c.feature);
    CapturedNext(sink_);
    EXPECT_EQ(sink_.vad, c.vad);
    engine_->Stop();
  }
}

TEST_F(Capture, ATestFileTakesThePlaceOfTheMicrophone) {
  const TempDir folder;
  WriteFile(folder.File("near.pcm"), ToBytes(Duplicate(Sine(1000, 32000, 0.03, 5000))));
  microphone_.SetSignal(Tone(kMicrophoneHz));
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureVOIP);
  engine_->OpenTestInputFiles(folder.File("near.pcm").c_str(), folder.File("missing.pcm").c_str());
  EXPECT_GT(FitSine(CapturedNext(sink_), 1000, kRateHz).snr_db, 40);
  engine_->CloseTestInputFiles();
  EXPECT_GT(FitSine(CapturedNext(sink_), kMicrophoneHz, kRateHz).snr_db, 40);
}

// In a call the far-end file is what echo control hears and what the speaker plays; elsewhere only echo control hears
// it.
TEST_F(Capture, AFarEndTestFileTakesThePlaceOfWhatIsPlayed) {
  const TempDir folder;
  WriteFile(folder.File("far.pcm"), ToBytes(Sine(1000, 32000, 0.03, 5000)));
  RenderSource source(Sine(kLoopbackHz, kRateHz, 1, 5000));
  const auto render = StartRender(source);
  for (const auto& [feature, played] : {std::pair{kFeatureVOIP, true}, {kFeatureCommon, false}}) {
    SCOPED_TRACE(feature);
    engine_->Start(feature);
    engine_->OpenTestInputFiles(folder.File("missing.pcm").c_str(), folder.File("far.pcm").c_str());
    const Pcm during = PlayedNext();
    EXPECT_NEAR(Amplitude(during, 1000), played ? 5000 : 0, 100);
    EXPECT_NEAR(Amplitude(during, kLoopbackHz), played ? 0 : 5000, 100);
    engine_->CloseTestInputFiles();
    EXPECT_NEAR(Amplitude(PlayedNext(), kLoopbackHz), 5000, 100);
    engine_->Stop();
  }
}

// The engine sets its processing up for the strongest noise suppression, whose floor is 1475/16384 (-20.9 dB), and a
// digital gain control that brings a loud voice to 3 dB below full scale.
TEST_F(Capture, NoiseIsTakenToTheStrongestFloorAndLoudSoundToThreeDecibelsBelowFullScale) {
  const auto steady = [this] {
    Sleep(5000);
    sink_.audio.Take();
    Sleep(1000);
    return sink_.audio.Take();
  };
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureCommon);
  microphone_.SetSignal(standin::Clip(WhiteNoise(kRateHz, 3, 1000), 1, /*looped=*/true));
  const double noise_rms = Rms(steady());
  engine_->SetDenoiseEnabled(true);
  EXPECT_NEAR(Db(Rms(steady()) / noise_rms), Db(1475 / 16384.0), 0.5);
  engine_->SetDenoiseEnabled(false);

  microphone_.SetSignal(Tone(kMicrophoneHz, 16000));
  engine_->SetAGCEnabled(true);
  EXPECT_NEAR(Db(Amplitude(steady(), kMicrophoneHz) / 32767), -3, 0.3);
}

// A quiet voice is raised first by the emulated microphone, which starts at +3 dB and tops out at +6 dB, and then by
// the compressor's curve. With the engine's compression gain of 0 dB and target of 3 dB below full scale that curve is
// flat at its analog target less the target, 4 - 3 = 1 dB (1.06 once rounded); the pause gate may take a steady tone
// at most 78/256 of the way back toward the limiter's -6 dB. So a tone at -30 dBFS gains between 2.4 and 7.1 dB. (The
// gain core's own default compression gain of 9 dB would lift the curve to 6 dB.)
TEST_F(Capture, AQuietToneGainsNoMoreThanTheMicrophoneStageAndAFlatDecibel) {
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureCommon);
  microphone_.SetSignal(Tone(kMicrophoneHz, 1000));
  engine_->SetAGCEnabled(true);
  Sleep(30000);  // Long enough for the emulated microphone to settle, as far as the tone makes it rise.
  sink_.audio.Take();
  Sleep(1000);
  const double gain_db = Db(Amplitude(sink_.audio.Take(), kMicrophoneHz) / 1000);
  EXPECT_GT(gain_db, 2.4);
  EXPECT_LT(gain_db, 7.1);
}

// Resetting echo control silences the capture for 400 ms while it starts again.
TEST_F(Capture, AnEchoControlResetSilencesTheCaptureFor400Ms) {
  microphone_.SetSignal(Tone(kMicrophoneHz));
  const auto capture = StartCapture(sink_);
  engine_->EnableEchoCancellation(true);
  engine_->Start(kFeatureVOIP);
  Sleep(2000);
  const double before = Amplitude(sink_.audio.Take(), kMicrophoneHz);
  engine_->ResetEchoCancellation();
  Sleep(1000);
  const Pcm captured = sink_.audio.Take();
  // The rate converter softens both edges, by a few samples.
  EXPECT_NEAR(LongestQuietRun(captured, 30) * 1000.0 / kRateHz, 400, 3);
  // Then the tone is heard again, as noise suppression had left it before.
  EXPECT_NEAR(Amplitude(Pcm(captured.end() - kRateHz / 4, captured.end()), kMicrophoneHz), before, before / 10);
}

TEST_F(Capture, PlayBackModePlaysTheMicrophone) {
  microphone_.SetSignal(Tone(kMicrophoneHz));
  const auto capture = StartCapture(sink_);
  engine_->Start(kFeatureCommon);
  for (const bool on : {true, false}) {
    engine_->SetPlayBackModeOn(on);
    EXPECT_NEAR(Amplitude(PlayedNext(), kMicrophoneHz), on ? 5000 : 0, 300);
  }
}

}  // namespace
}  // namespace test
