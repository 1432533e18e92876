/*
 * Drives an audio device buffer from both ends, with the tests as the device and a fake engine or
 * a small probe as the transport behind it. Captured samples go in through a store call and reach
 * the transport on a separate deliver call, while playout is requested from the transport first
 * and copied out to the device second. Formats have to be set before either path carries audio.
 * Further tests cover loopback queues, raw stream files and the tap that mixes the microphone into
 * playout. The two channel remapping functions and a string comparison are tested on their own,
 * without the fixture.
 */
#include "device/audio_device_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "device/audio_device_generic.h"
#include "device/fake_engine.h"
#include "device/pcm_layout.h"
#include "device/same_samples.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/measures.h"

namespace test {
namespace {

using namespace vozerididozirar;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

class DeviceBuffer : public testing::Test {
 protected:
  DeviceBuffer() { buffer_->RegisterAudioCallback(&engine_); }

  // Playout is set to stereo here, so a test that wants another device layout must call
  // SetPlayoutChannels afterwards.
  void SetFormats(uint32_t recording_hz, uint8_t recording_channels, uint32_t playout_hz) {
    buffer_->SetRecordingSampleRate(recording_hz);
    buffer_->SetRecordingChannels(recording_channels);
    buffer_->SetPlayoutSampleRate(playout_hz);
    buffer_->SetPlayoutChannels(2);
  }

  // Takes interleaved samples and derives the frame count from the channel count set on the
  // buffer, so six samples at three channels are two frames. The channel count must not be zero
  // here, since it is the divisor.
  void Capture(PcmView block) {
    buffer_->StoreRecordedBuffer(block.data(), block.size() / buffer_->RecordingChannels());
    buffer_->DeliverCapturedData();
  }

  // Prefilling with -1 tells a sample that was written as silence from one that was not written at
  // all. The size of two samples a frame fits only 16-bit stereo playout.
  Pcm Play(uint32_t frames) {
    Pcm block(2 * frames, -1);
    buffer_->RequestPlayoutSamples(frames);
    buffer_->GetPlayoutData(block.data());
    return block;
  }

  // The order matters: members are destroyed in reverse, so the buffer goes first, while the
  // engine that it holds as its callback and the log capture still exist.
  LogCapture log_;
  FakeEngine engine_;
  std::unique_ptr<AudioDeviceBuffer> buffer_ = std::make_unique<AudioDeviceBuffer>();
};

TEST_F(DeviceBuffer, DeliversNothingAfterARefusedBlock) {
  const Pcm block = Counter(40'000);
  EXPECT_EQ(buffer_->StoreRecordedBuffer(block.data(), 480), -1) << "there is no format yet";

  // One channel stops at 15,360 frames, and so do two. Four channels stop at 7,680 frames, which
  // is the same 30,720 samples as two channels at their limit. The source of 40,000 samples covers
  // even the four-channel block that is one frame too long.
  for (const auto& [channels, most_frames] : {std::pair<uint8_t, uint32_t>{1, 15'360}, {2, 15'360}, {4, 7'680}}) {
    SetFormats(48000, channels, 48000);
    engine_.captured = {};
    EXPECT_EQ(buffer_->StoreRecordedBuffer(block.data(), most_frames), 0);
    EXPECT_EQ(buffer_->DeliverCapturedData(), 0);
    // The second count checks for overflow: 0x40000000 frames of two 16-bit channels are 2^32
    // bytes, which would wrap to 0 in 32-bit arithmetic and look like a tiny block.
    for (const uint32_t frames : {most_frames + 1, 0x4000'0000U}) {
      EXPECT_EQ(buffer_->StoreRecordedBuffer(block.data(), frames), -1);
      // A refused store also invalidates the block stored before it. Otherwise this call would
      // send the accepted block a second time, and the engine would see more than one entry below.
      EXPECT_EQ(buffer_->DeliverCapturedData(), -1);
    }
    EXPECT_THAT(engine_.captured.block_frames, ElementsAre(most_frames));
  }
}

TEST_F(DeviceBuffer, CapturesOneChannelWhenItIsSelected) {
  SetFormats(48000, 3, 48000);
  // The six samples form the frames (1, 2, 3) and (4, 5, 6). Left picks the first of each frame,
  // giving 1 and 4, and right picks the second, giving 2 and 5.
  for (const ChannelSelection channel : {kSelectLeftChannel, kSelectRightChannel}) {
    EXPECT_EQ(buffer_->SetRecordingChannel(channel), 0);
    Capture(Counter(6));
  }
  EXPECT_THAT(engine_.captured.samples, ElementsAre(1, 4, 2, 5));
  EXPECT_EQ(engine_.captured.channels, 1);

  // With a single recording channel there is nothing to select from, so the selection is refused.
  SetFormats(48000, 1, 48000);
  EXPECT_EQ(buffer_->SetRecordingChannel(kSelectLeftChannel), -1);
}

TEST_F(DeviceBuffer, WhatTheTransportDoesNotDeliverIsSilence) {
  SetFormats(48000, 2, 48000);
  engine_.playout.samples = Counter(10);
  EXPECT_THAT(Play(2), ElementsAre(1, 2, 3, 4));
  buffer_->RegisterAudioCallback(nullptr);
  // While no transport is registered, the engine's samples are not used up, which is why playback
  // resumes at 5 after it is registered again.
  EXPECT_THAT(Play(2), Each(0));
  buffer_->RegisterAudioCallback(&engine_);
  EXPECT_THAT(Play(2), ElementsAre(5, 6, 7, 8));
  // Only one of the two frames is left, so the block is completed with zeros rather than with old
  // samples.
  EXPECT_THAT(Play(2), ElementsAre(9, 10, 0, 0));
  EXPECT_THAT(Play(2), Each(0));

  // One that fills the block but does not say so has delivered nothing.
  struct Unreported final : QuietTransport {
    int32_t NeedMorePlayData(uint32_t frames, uint8_t, uint8_t, uint32_t, int16_t* samples, uint32_t&, int64_t*,
                             int64_t*) override {
      std::fill_n(samples, 2 * frames, int16_t{7});
      return 0;
    }
  } unreported;
  buffer_->RegisterAudioCallback(&unreported);
  EXPECT_EQ(buffer_->RequestPlayoutSamples(2), 0);
  Pcm block(4, -1);
  // The device still receives its two frames although the request reported 0. Neither the 7s from
  // the transport nor the -1 prefill may remain in them.
  EXPECT_EQ(buffer_->GetPlayoutData(block.data()), 2);
  EXPECT_THAT(block, Each(0));
}

TEST_F(DeviceBuffer, RefusesPlayoutBlocksThatAreTooLarge) {
  Pcm device(2 * 15'361);
  EXPECT_EQ(buffer_->RequestPlayoutSamples(441), -1) << "there is no rate yet";
  SetFormats(48000, 2, 44100);
  // The engine has no samples, so an accepted request answers 0. At 7,681 frames the engine is
  // still asked, but the copy to the device fails. At 15,361 the request itself is refused before
  // the engine hears of it, so only two block sizes are recorded.
  for (const auto& [frames, requested, copied] : {std::tuple{7'680, 0, 7'680}, {7'681, 0, -1}, {15'361, -1, -1}}) {
    EXPECT_EQ(buffer_->RequestPlayoutSamples(frames), requested);
    EXPECT_EQ(buffer_->GetPlayoutData(device.data()), copied);
  }
  EXPECT_THAT(engine_.playout.block_frames, ElementsAre(7'680, 7'681));
}

TEST_F(DeviceBuffer, WarnsOfAHighDelayAtOnceAndThenRarely) {
  // The log is never cleared, so the returned count covers the whole test so far and not just the
  // latest reports.
  const auto warnings_after = [&](int reports, int recording_delay_ms) {
    for (int i = 0; i < reports; ++i) buffer_->ReportDeviceDelays(200, recording_delay_ms, 0);
    return log_.Count("High audio device delay reported (render=200 ms, capture=");
  };
  // A total of 200 + 100 = 300 ms is still accepted, and 301 ms is the first to warn. After a
  // warning the next 500 high reports stay quiet, and the one after them warns again.
  EXPECT_EQ(warnings_after(3, 100), 0);
  EXPECT_EQ(warnings_after(1, 101), 1);
  EXPECT_EQ(warnings_after(500, 101), 1);
  EXPECT_EQ(warnings_after(1, 101), 2);
}

TEST_F(DeviceBuffer, LoopbackQueuesUntilItHasAFormatAndDropsWhatDoesNotFit) {
  const Pcm packet = Counter(1'000'000);
  // Each packet is 500,000 frames of 4 bytes, or 2,000,000 bytes. The first leaves 1,072,000 bytes
  // of the queue free, so the second does not fit and is dropped whole instead of being cut.
  for (int i = 0; i < 2; ++i) buffer_->DeliverDefaultLoopbackData(packet.data(), 500'000, 4, 3, false);
  EXPECT_THAT(log_.Text(), HasSubstr("get loopback data size : 2000000, left buffer size 1072000"));
  EXPECT_THAT(engine_.default_loopback.samples, IsEmpty());

  buffer_->SetDefaultLoopbackSampleRate(8000);
  buffer_->SetDefaultLoopbackChannels(2);
  // Setting the format does not have to flush anything: this delivery of zero frames hands over
  // what was queued. Exactly one packet comes out, since the second was dropped.
  buffer_->DeliverDefaultLoopbackData(packet.data(), 0, 4, 3, false);
  EXPECT_TRUE(SameSamples(engine_.default_loopback.samples, packet));

  // Frames of another size than the stream's channels take are not read as its audio.
  engine_.default_loopback = {};
  // Two 16-bit channels take 4 bytes a frame, as in the packets above, so 6 bytes a frame do not
  // match the stream.
  buffer_->DeliverDefaultLoopbackData(packet.data(), 160, 6, 7, false);
  EXPECT_THAT(engine_.default_loopback.samples, IsEmpty());
}

TEST_F(DeviceBuffer, WritesTheRawStreamsToFiles) {
  const TempDir dir;
  SetFormats(48000, 1, 48000);
  engine_.playout.samples = Counter(100);
  EXPECT_EQ(buffer_->StartInputFileRecording(dir.File("in.pcm").c_str()), 0);
  EXPECT_EQ(buffer_->StartOutputFileRecording(dir.File("out.pcm").c_str()), 0);
  // The second turn runs after both files were stopped. Its samples must not be written, and
  // stopping again with nothing open still answers 0. It does use up 5 to 8 of the playout
  // samples, so the later files start at 9.
  for (int i = 0; i < 2; ++i) {
    Capture(Counter(2));
    Play(2);
    EXPECT_EQ(buffer_->StopInputFileRecording(), 0);
    EXPECT_EQ(buffer_->StopOutputFileRecording(), 0);
  }
  // The input file holds what the engine is given, not what the device stored: mono 1, 2 is
  // written as stereo 1, 1, 2, 2.
  EXPECT_THAT(ToPcm(ReadFile(dir.File("in.pcm"))), ElementsAre(1, 1, 2, 2));
  EXPECT_THAT(ToPcm(ReadFile(dir.File("out.pcm"))), ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(buffer_->StartInputFileRecording(dir.File("missing/in.pcm").c_str()), -1);

  // Starting again closes the file before and goes on in the new one.
  for (const char* name : {"first.pcm", "second.pcm"}) {
    EXPECT_EQ(buffer_->StartInputFileRecording(dir.File(name).c_str()), 0);
    EXPECT_EQ(buffer_->StartOutputFileRecording(dir.File(std::string("out-") + name).c_str()), 0);
    Capture(Counter(2));
    Play(1);
  }
  // Destroying the buffer closes the files still open, so this must come before they are read
  // back.
  buffer_.reset();
  EXPECT_THAT(ToPcm(ReadFile(dir.File("first.pcm"))), ElementsAre(1, 1, 2, 2));
  EXPECT_THAT(ToPcm(ReadFile(dir.File("second.pcm"))), ElementsAre(1, 1, 2, 2));
  EXPECT_THAT(ToPcm(ReadFile(dir.File("out-first.pcm"))), ElementsAre(9, 10));
  EXPECT_THAT(ToPcm(ReadFile(dir.File("out-second.pcm"))), ElementsAre(11, 12));
}

TEST_F(DeviceBuffer, TheTapMixesTheMicrophoneIntoPlayoutAtAnyRate) {
  const Pcm microphone = Sine(1000, 16000, 0.5, 5000);
  buffer_->SetPlayBackModeOn(true);
  for (const uint32_t rate_hz : {48000, 8000, 44100}) {
    SetFormats(16000, 1, rate_hz);
    // The tap learns the playout format from a playout request, so a block captured before the
    // first request at a new rate is discarded. Its loud constant level would spoil the tone fits
    // below if it were kept.
    Capture(Pcm(160, 20000));
    EXPECT_THAT(Play(rate_hz / 100), Each(0)) << "queued before this format was known";

    // The engine continues from where it stopped reading, so the tone for the next rate is
    // appended rather than put in place of the old one.
    engine_.playout.samples = Concat(engine_.playout.samples, Duplicate(Sine(300, rate_hz, 0.5, 3000)));
    Pcm heard;
    for (size_t at = 0; at < microphone.size(); at += 160) {
      // Each turn captures and plays 10 ms: 160 frames in at 16000 Hz, and 480, 80 or 441 frames
      // out. Equal durations keep the tap's queue from filling up or running dry. Channel 1 is
      // measured, so the mono microphone has to reach the second playout channel too.
      Capture(PcmView(microphone).subspan(at, 160));
      heard = Concat(heard, Channel(Play(rate_hz / 100), 1));
    }
    EXPECT_NEAR(FitSine(heard, 1000, rate_hz).amplitude, 5000, 100) << rate_hz;
    EXPECT_NEAR(FitSine(heard, 300, rate_hz).amplitude, 3000, 100) << rate_hz;
  }

  // A block still queued when the tap is switched off must not be heard.
  Capture(Pcm(160, 20000));
  buffer_->SetPlayBackModeOn(false);
  EXPECT_THAT(Play(441), Each(0));
}

TEST_F(DeviceBuffer, TheTapHoldsFourBlocksAndSkipsOversizedOnes) {
  buffer_->SetPlayBackModeOn(true);
  SetFormats(48000, 2, 48000);
  // This request gives the tap its playout format. Without it the blocks captured next would be
  // discarded.
  Play(480);
  Capture(Pcm(2 * 3840, 999));
  // Levels 1 to 4 fill the tap, and 5 and 6 are dropped because it is full, so the oldest blocks
  // survive. The oversized block of 3,840 frames before them takes up no place.
  for (int16_t level = 1; level <= 6; ++level) Capture(Pcm(960, level));
  for (const int level : {1, 2, 3, 4, 0}) EXPECT_THAT(Play(480), Each(level));

  // The size limit also counts after rate conversion: 480 frames at 48000 Hz become 3,840 at
  // 384000 Hz. The first turn would be silent anyway because the format is new, so the second turn
  // is the one that shows the block being skipped.
  SetFormats(48000, 2, 384000);
  for (int i = 0; i < 2; ++i) {
    Capture(Pcm(960, 999));
    EXPECT_THAT(Play(3840), Each(0));
  }
}

TEST(RemapChannels, ConvertsOnlyTheLayoutsItKnows) {
  // Every case reads the same six samples, 1 to 6, so the number of frames depends on the input
  // channels. For stereo to mono the code picks the side: 3 and 4 take the first of each pair,
  // giving 1, 3, 5, and 1 takes the second, giving 2, 4, 6. Extra output channels are filled with
  // zeros.
  const struct {
    uint32_t in_channels, out_channels, code;
    std::vector<int16_t> expected;  // Empty: nothing is written and the length is left alone.
  } cases[] = {
      {1, 2, 3, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      {2, 2, 3, {1, 2, 3, 4, 5, 6}},
      {3, 2, 3, {1, 2, 4, 5}},
      {6, 2, 3, {1, 2}},
      {1, 2, 1, {}},
      {2, 2, 4, {}},
      {2, 1, 3, {1, 3, 5}},
      {2, 1, 4, {1, 3, 5}},
      {2, 1, 1, {2, 4, 6}},
      {2, 3, 1, {1, 2, 0, 3, 4, 0, 5, 6, 0}},
      {2, 6, 3, {1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0}},
      {3, 1, 3, {}},
      {1, 1, 1, {}},
  };
  const Pcm source = Counter(6);
  for (const auto& [in_channels, out_channels, code, expected] : cases) {
    SCOPED_TRACE(testing::Message() << in_channels << " to " << out_channels << ", code " << code);
    Pcm destination(36, -1);
    // An arbitrary marker, which shows whether the function touched the length.
    uint32_t bytes = 12345;
    RemapChannels16(source.data(), destination.data(), 12, &bytes, in_channels, out_channels, code);
    EXPECT_EQ(bytes, expected.empty() ? 12345 : 2 * expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    // For a layout that is not converted this looks at the first element, and so proves that
    // nothing was written.
    EXPECT_EQ(destination[expected.size()], -1) << "written past the end";

    std::vector<float> floats(source.begin(), source.end());
    std::vector<float> float_destination(36, -1);
    bytes = 12345;
    // Lengths are in bytes, so the same six samples are 24 bytes here and 12 above.
    RemapChannelsFloat(floats.data(), float_destination.data(), 24, &bytes, in_channels, out_channels, code);
    EXPECT_EQ(bytes, expected.empty() ? 12345 : 4 * expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), float_destination.begin()));
    EXPECT_EQ(float_destination[expected.size()], -1) << "written past the end";
  }
}

TEST_F(DeviceBuffer, SettersAndStopsAnswerZero) {
  EXPECT_EQ(buffer_->SetRecordingDataFormat(kSampleFloat32, 1), 0);
  EXPECT_EQ(buffer_->SetPlayoutDataFormat(kSampleFloat32, 1), 0);
  EXPECT_EQ(buffer_->SetRecordingSampleRate(16000), 0);
  EXPECT_EQ(buffer_->SetPlayoutSampleRate(16000), 0);
  EXPECT_EQ(buffer_->SetRecordingChannels(2), 0);
  EXPECT_EQ(buffer_->SetPlayoutChannels(2), 0);
  EXPECT_EQ(buffer_->SetDefaultLoopbackSampleRate(16000), 0);
  EXPECT_EQ(buffer_->SetDefaultLoopbackChannels(2), 0);
  EXPECT_EQ(buffer_->SetSelectedLoopbackSampleRate(16000), 0);
  EXPECT_EQ(buffer_->SetSelectedLoopbackChannels(2), 0);
  EXPECT_EQ(buffer_->InitPlayout(), 0);
  EXPECT_EQ(buffer_->InitRecording(), 0);
  EXPECT_TRUE(buffer_->SetPlayBackModeOn(true));
  EXPECT_TRUE(buffer_->SetPlayBackModeOn(false));
  EXPECT_EQ(buffer_->StopInputFileRecording(), 0);
  EXPECT_EQ(buffer_->StopOutputFileRecording(), 0);
  // This works only because two recording channels were set above; with one channel a selection is
  // refused.
  EXPECT_EQ(buffer_->SetRecordingChannel(kSelectRightChannel), 0);
  // Starts at a different value, so that the check below proves the call wrote its answer.
  ChannelSelection channel = kSelectBothChannels;
  EXPECT_EQ(buffer_->RecordingChannel(&channel), 0);
  EXPECT_EQ(channel, kSelectRightChannel);
  const Pcm packet = Counter(8);
  EXPECT_EQ(buffer_->DeliverDefaultLoopbackData(packet.data(), 2, 8, 3, true), 0);
  EXPECT_EQ(buffer_->DeliverSelectedLoopbackData(packet.data(), 2, 8, 3, true), 0);
  EXPECT_EQ(buffer_->RecordingSampleRate() + buffer_->PlayoutSampleRate(), 32000);
  EXPECT_EQ(buffer_->RecordingChannels() + buffer_->PlayoutChannels(), 4);
}

TEST_F(DeviceBuffer, AFloatCaptureIsRoundedAndClipped) {
  buffer_->SetRecordingDataFormat(kSampleFloat32, 3);
  SetFormats(48000, 1, 48000);
  // Samples are scaled by 32768 and clipped to the 16-bit range: 1.0 would be 32768 and becomes
  // 32767, while -1.0 fits exactly as -32768.
  const std::vector<float> samples = {1.0f, 2.0f, -1.0f, -2.0f, 1.5f / 32768, -1.5f / 32768, 100.4f / 32768, 0};
  EXPECT_EQ(buffer_->StoreRecordedBuffer(samples.data(), samples.size()), 0);
  EXPECT_EQ(buffer_->DeliverCapturedData(), 0);
  EXPECT_THAT(Channel(engine_.captured.samples, 0), ElementsAre(32767, 32767, -32768, -32768, 2, -2, 100, 0))
      << "halves round to even";
  EXPECT_EQ(engine_.captured.samples, Duplicate(Channel(engine_.captured.samples, 0)));

  // The first two of six channels.
  SetFormats(48000, 6, 48000);
  std::vector<float> six(6 * 2);
  for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<float>(i + 1) / 32768;
  // Clears the mono samples captured above, which would otherwise stand in front of the new ones.
  engine_.captured = {};
  EXPECT_EQ(buffer_->StoreRecordedBuffer(six.data(), 2), 0);
  EXPECT_EQ(buffer_->DeliverCapturedData(), 0);
  EXPECT_THAT(engine_.captured.samples, ElementsAre(1, 2, 7, 8));
}

TEST_F(DeviceBuffer, PlayoutReachesADeviceOfAnyLayout) {
  engine_.playout.samples = {32767, -32768, 1, -1, 0, 16384};
  const struct {
    uint8_t channels;
    uint32_t mask;
    std::vector<int16_t> expected;
  } cases[] = {
      {1, 4, {32767, 1, 0}}, {1, 1, {-32768, -1, 16384}}, {4, 3, {32767, -32768, 0, 0, 1, -1, 0, 0, 0, 16384, 0, 0}}};
  // The three stereo frames are (32767, -32768), (1, -1) and (0, 16384). A mono device with mask 4
  // gets the first of each and with mask 1 the second. Four channels get the pair followed by two
  // zeros.
  for (const auto& [channels, mask, expected] : cases) {
    SCOPED_TRACE(+channels);
    for (const SampleDataFormat format : {kSampleInt16, kSampleFloat32}) {
      buffer_->SetPlayoutDataFormat(format, mask);
      SetFormats(48000, 2, 48000);
      // Has to follow SetFormats, which sets two playout channels.
      buffer_->SetPlayoutChannels(channels);
      // Every combination of layout and format must start from the same three frames.
      engine_.RewindPlayout();
      EXPECT_EQ(buffer_->RequestPlayoutSamples(3), 3);
      // The extra element at the end keeps its 99 unless the copy runs past the block.
      std::vector<int16_t> integers(expected.size() + 1, 99);
      std::vector<float> floats(expected.size() + 1, 99);
      EXPECT_EQ(buffer_->GetPlayoutData(format == kSampleInt16 ? static_cast<void*>(integers.data()) : floats.data()),
                3);
      if (format == kSampleInt16) {
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), integers.begin()));
        EXPECT_EQ(integers.back(), 99);
      } else {
        for (size_t i = 0; i < expected.size(); ++i) {
          // Positive and negative values use different divisors, so that 32767 becomes exactly 1.0
          // and -32768 exactly -1.0.
          EXPECT_EQ(floats[i], expected[i] > 0 ? expected[i] / 32767.0f : expected[i] / 32768.0f) << i;
        }
        EXPECT_EQ(floats.back(), 99);
      }
    }
  }
}

TEST_F(DeviceBuffer, DeliversNothingWithoutAFullFormat) {
  const Pcm block = Counter(960);
  for (const auto& [rate_hz, channels] : {std::pair<uint32_t, uint8_t>{0, 2}, {48000, 0}}) {
    buffer_->SetRecordingSampleRate(rate_hz);
    buffer_->SetRecordingChannels(channels);
    // Calls the buffer directly, because Capture would divide by the channel count, which is zero
    // in the second case.
    buffer_->StoreRecordedBuffer(block.data(), 480);
    EXPECT_EQ(buffer_->DeliverCapturedData(), -1) << rate_hz << " Hz, " << +channels;
  }
  SetFormats(48000, 2, 48000);
  EXPECT_EQ(buffer_->StoreRecordedBuffer(block.data(), 0), 0) << "an empty block is stored as nothing";
  // Storing an empty block succeeds but leaves nothing to deliver, so this step fails and the
  // engine is not called.
  EXPECT_EQ(buffer_->DeliverCapturedData(), -1);
  EXPECT_THAT(engine_.captured.block_frames, IsEmpty());

  // Without a transport, a block is dropped with a warning, and that is no failure.
  buffer_->RegisterAudioCallback(nullptr);
  EXPECT_EQ(buffer_->StoreRecordedBuffer(block.data(), 480), 0);
  EXPECT_EQ(buffer_->DeliverCapturedData(), 0);
  EXPECT_EQ(log_.Count("failed to deliver recorded data (AudioTransport does not exist)"), 1);
  EXPECT_EQ(buffer_->RequestPlayoutSamples(480), 0);
  EXPECT_EQ(log_.Count("failed to feed data to playout (AudioTransport does not exist)"), 1);
}

// The engine learns the total of both delays, the drift, the level and the keys with each block, and answers with
// the level that it wants.
TEST_F(DeviceBuffer, EachBlockCarriesWhatTheDeviceReportedBeforeIt) {
  SetFormats(16000, 2, 48000);
  const Pcm block = Counter(320);
  buffer_->SetCurrentMicLevel(123);
  buffer_->SetKeyPressedStatus(true);
  buffer_->ReportDeviceDelays(40, 25, -7);
  engine_.wanted_mic_level = 77;
  Capture(block);
  buffer_->SetKeyPressedStatus(false);
  buffer_->ReportDeviceDelays(0, 301, 5);
  Capture(block);
  // The engine's wish is only made available here. It does not replace the current level by
  // itself, so the second block still carries 123.
  EXPECT_EQ(buffer_->GetNewMicLevel(), 77);
  ASSERT_EQ(engine_.circumstances.size(), 2);
  const FakeEngine::Circumstances& first = engine_.circumstances[0];
  const FakeEngine::Circumstances& second = engine_.circumstances[1];
  EXPECT_EQ(std::tuple(first.total_delay_ms, first.clock_drift, first.mic_level, first.key_pressed),
            std::tuple(65u, -7, 123u, true));
  EXPECT_EQ(std::tuple(second.total_delay_ms, second.clock_drift, second.mic_level, second.key_pressed),
            std::tuple(301u, 5, 123u, false));
  EXPECT_EQ(engine_.captured.rate_hz, 16000);
  EXPECT_EQ(engine_.captured.channels, 2);
  EXPECT_THAT(engine_.captured.block_frames, ElementsAre(160, 160));
}

// A transport may read its out values before it writes them: they start as the device layer documents.
TEST_F(DeviceBuffer, TheTransportsOutValuesStartAsDocumented) {
  struct Probe final : AudioTransport {
    int32_t Recording(int16_t*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t, int32_t, uint32_t, bool,
                      uint32_t& new_mic_level) override {
      starts.push_back(new_mic_level);
      // The 33 written along with a failure is there to be ignored; the level from the last
      // successful delivery, 9, must remain.
      new_mic_level = result == -1 ? 33 : 9;
      return result;
    }
    int32_t NeedMorePlayData(uint32_t, uint8_t, uint8_t, uint32_t, int16_t*, uint32_t& delivered, int64_t* elapsed_ms,
                             int64_t* ntp_ms) override {
      starts.insert(starts.end(), {delivered, *elapsed_ms, *ntp_ms});
      return result;
    }
    std::vector<int64_t> starts;
    int32_t result = 0;
  } probe;
  buffer_->RegisterAudioCallback(&probe);
  SetFormats(48000, 2, 48000);
  buffer_->SetCurrentMicLevel(5);
  Capture(Counter(960));
  EXPECT_EQ(buffer_->GetNewMicLevel(), 9);
  probe.result = -1;
  Capture(Counter(960));
  EXPECT_EQ(buffer_->GetNewMicLevel(), 9) << "a failed delivery keeps the level";
  // A failing transport is logged, but the request reports 0 frames rather than an error.
  EXPECT_EQ(buffer_->RequestPlayoutSamples(480), 0);
  EXPECT_EQ(log_.Count("NeedMorePlayData() failed"), 1);
  // The first two zeros are the microphone levels of the two captures: the value starts at 0 each
  // time, not at the current 5 or the earlier answer 9. The rest are the delivered count and the
  // two times of the playout request.
  EXPECT_THAT(probe.starts, ElementsAre(0, 0, 0, -1, -1));
}

// Each loopback block reaches its own callback as 16-bit stereo at the stream's rate.
TEST_F(DeviceBuffer, LoopbackBlocksComeWithTheirLayout) {
  struct Probe final : QuietTransport {
    void Loopback(const int16_t*, uint32_t bytes, uint32_t rate_hz, uint32_t channels, int32_t mask,
                  int32_t last) override {
      calls.push_back({0, bytes, rate_hz, channels, mask, last});
    }
    void SelectLoopback(const int16_t*, uint32_t bytes, uint32_t rate_hz, uint32_t channels, int32_t mask,
                        int32_t last) override {
      calls.push_back({1, bytes, rate_hz, channels, mask, last});
    }
    // The first element tells which callback ran, 0 for Loopback and 1 for SelectLoopback. 64-bit
    // elements hold both the signed and the unsigned arguments without loss.
    std::vector<std::array<int64_t, 6>> calls;
  } probe;
  buffer_->RegisterAudioCallback(&probe);
  buffer_->SetDefaultLoopbackSampleRate(8000);
  buffer_->SetDefaultLoopbackChannels(1);
  buffer_->SetSelectedLoopbackSampleRate(16000);
  buffer_->SetSelectedLoopbackChannels(2);
  const std::vector<float> packet(320, 0.25f);
  // The packets are float, but the callbacks report 16-bit stereo sizes: 80 mono frames become 80
  // * 2 * 2 = 320 bytes, and 160 stereo frames become 640. The mask is 3 in both calls, although
  // the mono packet came with 4.
  buffer_->DeliverDefaultLoopbackData(packet.data(), 80, 4, 4, true);
  buffer_->DeliverSelectedLoopbackData(packet.data(), 160, 8, 3, true);
  EXPECT_THAT(probe.calls, ElementsAre(std::array<int64_t, 6>{0, 320, 8000, 2, 3, 0},
                                       std::array<int64_t, 6>{1, 640, 16000, 2, 3, 0}));
}

TEST(CompareNoCase, LooksAtTheFirstCharactersOnly) {
  // The first five letters agree apart from case, and the sixth differs, e against i. A count
  // beyond the end is fine when both strings end together, but a string that is only a prefix of
  // the other does not match.
  EXPECT_TRUE(CompareNoCase("Speakers", "sPEAKing", 5));
  EXPECT_FALSE(CompareNoCase("Speakers", "sPEAKing", 6));
  EXPECT_TRUE(CompareNoCase("Mic", "mic", 100));
  EXPECT_FALSE(CompareNoCase("Mic", "microphone", 100));
}

}  // namespace
}  // namespace test
