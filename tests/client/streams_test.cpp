// Renders, frame packers, frame players and channels.

#include "support/engine_fixture.h"
#include "support/sanitizers.h"
#include "support/thread.h"

namespace test {
namespace {

using namespace varadid;

// The base class creates engine_ first, so channel_ can be made from it and is released before it.
// A test's locals die earlier still, so a test that hands the channel a local Wire or source must
// stop its player and packer, or reset channel_, before its body ends.
class Streams : public EngineFixture {
 protected:
  Owned<IAudioChannel> channel_{engine_->CreateAudioChannel()};
};

Packets Encoded(int codec, double frequency_hz, double seconds) {
  const CodecParameter format = GetCodecParameter(codec);
  return EncodeAll(*OpenEncoder(codec), Duplicate(Sine(frequency_hz, format.sampleRate, seconds), format.channels));
}

TEST_F(Streams, RendersAreMixedEachAtItsVolume) {
  RenderSource low(Sine(440, 16000)), high(Sine(2000, 48000));
  const auto first = StartRender(low, 16000), second = StartRender(high, 48000);
  engine_->Start(kFeatureCommon);
  const auto expect_tones = [this](double low_amplitude, double high_amplitude) {
    const Pcm played = PlayedNext();
    EXPECT_NEAR(Amplitude(played, 440), low_amplitude, 50);
    EXPECT_NEAR(Amplitude(played, 2000), high_amplitude, 50);
  };
  // Both tones start at 10000. Half volume brings the high one to 5000; muting the low one then
  // leaves only that, which a speaker volume of 200 doubles to 10000.
  second->SetVolume(50);
  expect_tones(10000, 5000);
  first->SetMute(true);
  engine_->SetVirtualSpeakerVolume(200);
  expect_tones(0, 10000);
  engine_->SetOutputMute(true);
  expect_tones(0, 0);
}

TEST_F(Streams, ARenderFadesIn) {
  RenderSource steady(Pcm(2, 10000));
  const Owned<IAudioRender> render(engine_->CreateAudioRender());
  render->Open(kRateHz, 2, 16, 500);
  render->Start(&steady);
  engine_->Start(kFeatureCommon);
  Sleep(1000);
  const Pcm played = Trimmed(TakePlayed());
  EXPECT_TRUE(std::ranges::is_sorted(played));
  // The level never steps back on its way up, and reaches the full 10000 after the 500 ms given to
  // Open(): at sample 22050, give or take 1764 samples or 40 ms.
  EXPECT_NEAR(std::ranges::find(played, 10000) - played.begin(), kRateHz / 2, kRateHz / 25);
}

// A render opened while the engine records starts at its full level: the fade is only for playout on its own.
TEST_F(Streams, ARenderOpenedWhileRecordingDoesNotFade) {
  CaptureSink sink;
  const auto capture = StartCapture(sink);
  engine_->Start(kFeatureCommon);
  Sleep(500);
  RenderSource steady(Pcm(2, 10000));
  const Owned<IAudioRender> render(engine_->CreateAudioRender());
  render->Open(kRateHz, 2, 16, 500);
  TakePlayed();
  render->Start(&steady);
  Sleep(1000);
  const Pcm played = Trimmed(TakePlayed());
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), 10000);
}

TEST_F(Streams, ASpeedChangeTakesMoreOrLessInputAtTheSamePitch) {
  RenderSource source(Sine(440, kRateHz));
  const auto render = StartRender(source);
  engine_->Start(kFeatureCommon);
  for (const double speed : {1.5, 0.5}) {
    render->StartAudioAccelerate(speed);
    // Zero, a negative speed and 5.1 must leave the speed set just before in force; all
    // measurements below come after them.
    for (const double ignored : {0.0, -1.0, 5.1}) render->StartAudioAccelerate(ignored);
    EXPECT_NEAR(DominantFrequency(PlayedNext(), kRateHz), 440, 2);
    const size_t before = source.pulled;
    Sleep(5000);
    // In five seconds the engine must pull 330750 samples at speed 1.5 and 110250 at 0.5, where
    // normal speed takes 220500.
    EXPECT_NEAR((source.pulled - before) / (5.0 * kRateHz), speed, 0.02);
  }
}

TEST_F(Streams, PcmFramesReachTheSpeakerBitExactAndNeverFallBehind) {
  Wire packed(kAudioCodecPcm);
  CaptureSink sink;
  microphone_.SetSignal(standin::Clip(WhiteNoise(kRateHz), 1, true));
  const auto capture = StartCapture(sink);
  ASSERT_TRUE(channel_->StartPacker(&packed, kAudioCodecPcm));
  engine_->Start(kFeatureCommon);
  Sleep(1000);  // What is sent meanwhile is the jitter buffer.
  ASSERT_TRUE(channel_->StartPlayer(&packed, 1, false));
  Sleep(3000);
  // Without that, the long run below says nothing, and only takes its time.
  ASSERT_TRUE(Holds(sink.audio.Take(), Between(Trimmed(TakePlayed()), kRateHz, 0, 2.5)));

  capture->Stop();
  // Taken while packer and player both run: growth from here on would mean that frames are made
  // faster than they are played, shrinkage that the jitter buffer runs dry.
  const size_t backlog = packed.Backlog();
  const int frames = packed.frames_sent;
  constexpr int kSeconds = kSanitized ? 20 : 600;
  for (int second = 0; second < kSeconds; ++second, TakePlayed()) Sleep(1000);
  // A PCM frame is 880 bytes or 440 mono samples, so 600 s make 26460000 / 440 = 60136 frames.
  EXPECT_NEAR(packed.frames_sent - frames, kSeconds * kRateHz / 440, 2);
  EXPECT_NEAR(packed.Backlog(), backlog, 2);
  channel_.reset();
}

TEST_F(Streams, EveryCodecCarriesAToneFromTheMicrophoneToTheSpeaker) {
  microphone_.SetSignal(Tone(440));
  engine_->Start(kFeatureCommon);
  for (const int codec : {1, 2, 4, 35, 120, 121, 122, 255}) {
    Wire wire(codec);
    ASSERT_TRUE(channel_->StartPacker(&wire, codec));
    // The Ogg Opus encoder holds audio back for longer, so after 500 ms the player would find too
    // little waiting.
    Sleep(codec == kAudioCodecOggOpus ? 2500 : 500);
    ASSERT_TRUE(channel_->StartPlayer(&wire, 7, false));
    const Pcm played = PlayedNext();
    EXPECT_NEAR(DominantFrequency(played, kRateHz), 440, 1) << codec;
    // For a sine, RMS times the square root of 2 is the amplitude. Within 1.5 dB of 5000 means
    // about 4200 to 5940.
    EXPECT_NEAR(Db(Rms(played) * std::sqrt(2) / 5000), 0, 1.5) << codec;
    channel_->StopPacker();
    channel_->StopPlayer(7);
  }
  Wire wire(0);
  EXPECT_FALSE(channel_->StartPacker(&wire, kAudioCodecMono8k));
}

TEST_F(Streams, UpToTwoLostFramesAreConcealed) {
  const Packets frames = Encoded(kAudioCodecOpus, 440, 0.06);
  engine_->Start(kFeatureCommon);
  // How many frames get lost between the second and the third, and how many of those the player
  // makes up for: nine lost frames still give only two.
  for (const auto& [lost, concealed] : {std::pair{0, 0}, {2, 2}, {9, 2}}) {
    Wire wire(kAudioCodecOpus);
    wire.Send(frames[0]);
    wire.Send(frames[1]);
    wire.Lose(lost);
    wire.Send(frames[2]);
    channel_->StartPlayer(&wire, 1, false);
    Sleep(500);
    channel_->StopPlayer(1);
    // Samples divided by 44.1 are milliseconds: 60 with nothing lost, and 100 for two lost frames
    // as well as for nine.
    EXPECT_NEAR(Trimmed(TakePlayed()).size() / 44.1, 20 * (3 + concealed), 8) << lost;
  }
}

TEST_F(Streams, APacketThatClaimsTooMuchIsNotRead) {
  struct Liar final : IAudioFramePlayerNotify {
    bool PullAudioData(AudioFramePacket* packet, int, bool*, double, double) override {
      // Read as PCM, these bytes would be samples of 0x1111 = 4369, so a peak of 0 shows that none
      // of the payload was played.
      std::ranges::fill(packet->payload, 0x11);
      packet->frameLength = 60000;
      packet->codecType = kAudioCodecPcm;
      return true;
    }
  } liar;
  engine_->Start(kFeatureCommon);
  channel_->StartPlayer(&liar, 1, false);
  EXPECT_EQ(Peak(PlayedNext()), 0);
  channel_.reset();
}

TEST_F(Streams, CatchingUpShortensTheAudioAtTheSamePitch) {
  engine_->Start(kFeatureCommon);
  for (const int codec : {kAudioCodecAacLc, kAudioCodecOpus, kAudioCodecSpeech}) {
    Wire wire(codec);
    wire.SendAll(Encoded(codec, 200, 3));
    wire.catch_up = true;
    channel_->StartPlayer(&wire, 1, false);
    EXPECT_NEAR(DominantFrequency(PlayedNext(), kRateHz), 200, 4) << codec;
    channel_->StopPlayer(1);
    EXPECT_GT(wire.removed_ms, 150) << codec;
  }
}

// What the player tells its source it has cut is what is missing from what is played; less than a piece of 30 ms
// is left waiting at the end.
TEST_F(Streams, CatchingUpTellsWhatItCut) {
  engine_->Start(kFeatureCommon);
  Wire wire(kAudioCodecPcm);
  const CodecParameter format = GetCodecParameter(kAudioCodecPcm);
  ASSERT_EQ(format.sampleRate, kRateHz);
  const Pcm sent = Sine(200, kRateHz, 2, 10000);
  // Pieces of 10 ms, 441 samples or 882 bytes. Two seconds are 88200 samples, exactly 200 pieces,
  // so the last one does not read past the end.
  for (size_t at = 0; at < sent.size(); at += kRateHz / 100 * format.channels) {
    wire.Send(std::string_view(reinterpret_cast<const char*>(&sent[at]), kRateHz / 100 * format.channels * 2));
  }
  wire.catch_up = true;
  TakePlayed();
  channel_->StartPlayer(&wire, 1, false);
  Sleep(3000);
  const double played_ms = Trimmed(TakePlayed()).size() * 1000.0 / kRateHz;
  EXPECT_GT(wire.removed_ms, 200);
  // For example, 300 ms cut and 1680 ms played leave 20 ms waiting. A result below 0 would mean
  // that the player reported more than it cut.
  EXPECT_THAT(2000 - wire.removed_ms - played_ms, testing::AllOf(testing::Ge(0), testing::Lt(30)));
  channel_->StopPlayer(1);
}

TEST_F(Streams, CodecsFormatsSpeedsAndDevicesChangeWhileAudioRuns) {
  standin::Endpoint& headphones = sound_.Add(standin::Speaker(L"Headphones", 96000));
  Wire wire(kAudioCodecSpeech);
  for (const int codec : {2, 35, 122, 255, 99, 1, 2}) {
    // The packets labelled 99 hold frames of codec 2. The player has to get past them to the two
    // codecs that follow.
    for (const std::string& frame : Encoded(codec == 99 ? 2 : codec, 440, 0.7)) wire.Send(frame, codec);
  }
  RenderSource source(Sine(440, kRateHz));
  CaptureSink sink;
  TapCounter taps;
  const auto render = StartRender(source);
  const auto capture = StartCapture(sink);
  engine_->Start(kFeatureCommon);
  channel_->StartPlayer(&wire, 1, true);
  const Thread other_client([&] {
    for (int i = 0; i < 20; ++i, Sleep(173)) {
      i % 2 ? engine_->Removelistener(&taps) : engine_->setlistener(&taps);
      engine_->SetCaptureOutputFormat(i % 3 ? 192000 : 8000, 1 + i % 2);
      // The device changes at i = 0, 5, 10 and 15, and the last change goes back to speaker_. The
      // listener, too, ends up removed, at i = 19.
      if (i % 5 == 0) engine_->ResetPlayoutDevice((i % 2 ? speaker_ : headphones).id().c_str());
    }
  });
  for (int i = 0; i < 40; ++i, Sleep(97)) {
    render->Open(i % 3 ? 8000 : 192000, 1 + i % 2, 16, 0);
    render->StartAudioAccelerate(i % 4 ? 0.3 : 4);
    capture->SetFormat(i % 2 ? 96000 : 11025, 1 + i % 2, 16);
    channel_->StartTrickPlay(1, i % 2 ? 2 : 0.8);
  }
  Sleep(3000);
  EXPECT_EQ(wire.Backlog(), 0);
  EXPECT_GT(Peak(PlayedNext()), 5000);
  channel_.reset();
}

TEST(TimeCompression, CutsOnePeriodOutOfWhatIsPeriodic) {
  for (const int rate_hz : {8000, 16000, 32000, 44100, 48000}) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << rate_hz << " Hz, " << channels << " channels");
      const Pcm tone = Duplicate(Sine(100, rate_hz, 0.03, 32767), channels);
      Pcm out(tone.size());
      int32_t kept = 0;
      ASSERT_EQ(AccelerateSoundProcess(rate_hz, channels, tone.data(), tone.size(), out.data(), &kept), 0);
      // One period of 10 ms out of three leaves 20 ms: at 48000 Hz, 960 of 1440 samples per
      // channel, give or take 12.
      EXPECT_NEAR(kept / channels, rate_hz / 50, rate_hz / 4000.0);
      out.resize(kept);
      EXPECT_GT(SnrDb(tone, out), 20);

      const Pcm noise = Duplicate(WhiteNoise(rate_hz, 0.03), channels);
      out.resize(noise.size());
      // Noise has no period to cut: the call returns 1 and hands the input on unchanged.
      EXPECT_EQ(AccelerateSoundProcess(rate_hz, channels, noise.data(), noise.size(), out.data(), &kept), 1);
      EXPECT_EQ(out, noise);
      EXPECT_EQ(AccelerateSoundProcess(rate_hz, channels, tone.data(), 100, out.data(), &kept), -1);
      EXPECT_EQ(kept, 100);
    }
  }
}

}  // namespace
}  // namespace test
