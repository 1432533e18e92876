// A channel's one packer and its players by id, and what it answers for ids that it does not hold.

#include "support/codecs.h"
#include "support/engine_fixture.h"
#include "support/log_capture.h"

namespace test {
namespace {

using namespace varadid;

// Checks one channel against wires that stand for the far side: a wire's count of frames sent
// shows which packer is at work, and the tone at the speaker shows which player is. The engine is
// started before the channel is asked for anything. Packers and players get a wire by its address,
// so both tests stop them before their wires go out of scope.
class Channel : public EngineFixture {
 protected:
  // The sine is made at the codec's own rate and copied to its channels, so the packets suit a
  // wire opened for PCM.
  static Packets Encoded(double frequency_hz, double seconds) {
    const CodecParameter format = GetCodecParameter(kAudioCodecPcm);
    return EncodeAll(*OpenEncoder(kAudioCodecPcm),
                     Duplicate(Sine(frequency_hz, format.sampleRate, seconds, 5000), format.channels));
  }

  // As a member of the derived class it is destroyed before the fixture's engine that made it.
  Owned<IAudioChannel> channel_{engine_->CreateAudioChannel()};
};

TEST_F(Channel, KeepsTheFirstPackerUntilItIsStopped) {
  microphone_.SetSignal(Tone(440));
  CaptureSink sink;
  const auto capture = StartCapture(sink);  // So that the microphone runs.
  engine_->Start(kFeatureCommon);
  Wire first(kAudioCodecPcm), second(kAudioCodecPcm);
  EXPECT_TRUE(channel_->StartPacker(&first, kAudioCodecPcm));
  EXPECT_FALSE(channel_->StartPacker(&second, kAudioCodecPcm));
  Sleep(500);
  EXPECT_GT(first.frames_sent, 0);
  EXPECT_EQ(second.frames_sent, 0);

  channel_->StopPacker();
  // Read after the stop, so a frame that the first packer sent later would show as a difference
  // below.
  const int sent = first.frames_sent;
  EXPECT_TRUE(channel_->StartPacker(&second, kAudioCodecPcm));
  Sleep(500);
  EXPECT_EQ(first.frames_sent, sent);
  EXPECT_GT(second.frames_sent, 0);
  channel_->StopPacker();  // Before the wires go.
}

TEST_F(Channel, KeepsOnePlayerPerIdAndRefusesIdsThatItDoesNotHold) {
  const LogCapture log;
  engine_->Start(kFeatureCommon);
  Wire low(kAudioCodecPcm), high(kAudioCodecPcm);
  low.SendAll(Encoded(1000, 4));
  high.SendAll(Encoded(3000, 4));
  EXPECT_TRUE(channel_->StartPlayer(&low, 1, false));
  // True does not mean that the second wire is used: the 1000 Hz of the first is heard below, and
  // no 3000 Hz.
  EXPECT_TRUE(channel_->StartPlayer(&high, 1, false)) << "the id is already playing";

  EXPECT_FALSE(channel_->StartTrickPlay(9, 2.0));
  EXPECT_FALSE(channel_->StopTrickPlay(9));
  EXPECT_FALSE(channel_->IsTrickPlaying(9));
  channel_->StopPlayer(9);
  EXPECT_TRUE(log.Contains("varadid::CAudioChannel::StartTrickPlay id 9, speadRate = 2.000000"));
  EXPECT_TRUE(log.Contains("varadid::CAudioChannel::StopTrickPlay id 9"));

  const Pcm played = PlayedNext();
  EXPECT_NEAR(Amplitude(played, 1000), 5000, 100);
  EXPECT_NEAR(Amplitude(played, 3000), 0, 100);

  EXPECT_TRUE(channel_->StartTrickPlay(1, 2.0));
  EXPECT_TRUE(channel_->IsTrickPlaying(1));
  EXPECT_TRUE(channel_->StopTrickPlay(1));
  EXPECT_FALSE(channel_->IsTrickPlaying(1));

  channel_->StopPlayer(1);
  Sleep(200);
  // Throws away what was played up to now, the end of the tone included, so that the next stretch
  // must be silent.
  TakePlayed();
  EXPECT_EQ(Peak(PlayedNext()), 0);
  EXPECT_FALSE(channel_->IsTrickPlaying(1));
  EXPECT_TRUE(channel_->StartPlayer(&high, 1, false)) << "a fresh player";
  EXPECT_NEAR(Amplitude(PlayedNext(), 3000), 5000, 100);
  channel_->StopPlayer(1);  // Before the wires go.
}

}  // namespace
}  // namespace test
