#include <gtest/gtest.h>
#include <ravoaudio/ravoaudio.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <filesystem>

#include "support/codecs.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/measures.h"

namespace varadid {
namespace {

using test::Holds;

constexpr int kRateHz = 32000;  // The engine's processing rate, so that nothing is resampled on the way.
constexpr double kCapturedHz = 440;
constexpr double kPlayedHz = 1000;

/// Plays a signal, and keeps what is captured and what is mixed.
struct Client final : IAudioCaptureNotify, IAudioRenderNotify, IPlaybackAudioRecordNotify {
  bool OnCaptureAudioData(const void* pcm, int bytes, int, int) override {
    captured.append(static_cast<const char*>(pcm), bytes);
    return true;
  }
  bool OnRenderAudioData(void* buffer, int bytes, int, int) override {
    std::generate_n(static_cast<int16_t*>(buffer), bytes / 2, [&] { return to_play[position++ % to_play.size()]; });
    return true;
  }
  void OnMixedAudio(const int16_t* data, int bytes, int, int) override {
    mixed.insert(mixed.end(), data, data + bytes / 2);
  }
  void GetAudioFormat(int*, int*) override {}
  bool OnVolumeVisNotify(int*) override { return true; }

  test::Pcm to_play = test::Sine(kPlayedHz, kRateHz, 1, 4000);
  size_t position = 0;
  std::string captured;
  test::Pcm mixed;
};

class Recording : public testing::Test {
 protected:
  ~Recording() override {
    capture_->Destroy();
    render_->Destroy();
    engine_->Destroy();
  }

  void StartCall(const test::Pcm& talker = test::Sine(kCapturedHz, kRateHz, 1, 8000)) {
    microphone_.SetSignal(standin::Clip(talker, 1, true));
    speaker_.StartRecording();
    engine_->SetCaptureOutputFormat(kRateHz, 2);
    engine_->Start(kFeatureHDVOIP);
    capture_->SetFormat(kRateHz, 2, 16);
    capture_->Start(&client_);
    render_->Open(kRateHz, 1, 16, 0);
    render_->Start(&client_);
  }

  void StopStreams() {
    capture_->Stop();
    render_->Stop();
  }

  const standin::SimulatedTime time_;
  const test::LogCapture log_;
  const test::TempDir dir_;
  const std::string folder_ = dir_.path() + "\\";
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_ = sound_.Add(standin::Speaker(L"Speakers", kRateHz));
  standin::Endpoint& microphone_ = sound_.Add(standin::Microphone(L"Microphone", kRateHz));
  Client client_;
  IAudioEngine* const engine_ = CreateAudioEngine(nullptr, 0, nullptr, nullptr);
  IAudioCapture* const capture_ = engine_->CreateAudioCapture();
  IAudioRender* const render_ = engine_->CreateAudioRender();
};

/// The file must be ADTS frames and nothing else.
test::Pcm DecodeAdts(std::string_view file) {
  const test::Decoder decoder = test::OpenDecoder(kAudioCodecHeAac);
  std::string pcm;
  while (!file.empty()) {
    const uint8_t* const frame = test::BytesOf(file);
    const size_t length = file.size() < 7 ? 0 : (frame[3] & 3) << 11 | frame[4] << 3 | frame[5] >> 5;
    std::string decoded;
    if (length == 0 || length > file.size() || !decoder->DecodeToString(frame, length, decoded)) {
      ADD_FAILURE() << "no frame " << file.size() << " bytes before the end";
      break;
    }
    pcm += decoded;
    file.remove_prefix(length);
  }
  return test::ToPcm(pcm);
}

void ExpectBothTones(const test::Pcm& stereo, double seconds, double tolerance_db) {
  const test::Pcm left = test::Channel(stereo, 0);
  EXPECT_NEAR(left.size() / 44100.0, seconds, 0.1);
  for (auto [frequency_hz, amplitude] : {std::pair{kCapturedHz, 8000}, {kPlayedHz, 4000}}) {
    EXPECT_NEAR(test::Db(test::FitSine(left, frequency_hz, 44100).amplitude / amplitude), 0, tolerance_db)
        << frequency_hz << " Hz";
  }
}

TEST_F(Recording, TheSaversFileDecodesWithTheCapturedAndThePlayedTone) {
  StartCall();
  Sleep(500);
  EXPECT_FALSE(engine_->StartAudioSaver(dir_.File("absent/mix.aac").c_str()));
  EXPECT_TRUE(engine_->StartAudioSaver(dir_.File("mix.aac").c_str()));
  EXPECT_TRUE(engine_->StartAudioSaver(dir_.File("second.aac").c_str()));
  Sleep(3000);
  engine_->Stop();

  EXPECT_EQ(standin::NamedThreads().count("AudioSaver.Thread"), 0u) << "leaving the scenario ends the recording";
  EXPECT_FALSE(std::filesystem::exists(dir_.File("second.aac")));
  ExpectBothTones(DecodeAdts(test::ReadFile(dir_.File("mix.aac"))), 3, 1);
}

TEST_F(Recording, TheListenerHearsBothTonesWhileARenderIsStarted) {
  StartCall();
  Sleep(500);
  EXPECT_TRUE(engine_->StartPlaybackAudioRecord(&client_));
  Sleep(2000);
  render_->Stop();
  Sleep(1000);
  EXPECT_TRUE(engine_->StopPlaybackAudioRecord());
  render_->Start(&client_);
  Sleep(1000);
  ExpectBothTones(client_.mixed, 2, 0.3);
}

TEST_F(Recording, TheDebugFilesHoldTheSamplesThatPassed) {
  const test::Pcm talker = test::WhiteNoise(kRateHz, 3, 3000, 1);
  client_.to_play = test::WhiteNoise(kRateHz, 3, 3000, 2);
  StartCall(talker);
  Sleep(500);
  engine_->StartDebugRecording(folder_.c_str());
  engine_->WriteEventLog("not kept");
  Sleep(1000);
  engine_->StopDebugRecording();
  Sleep(500);
  StopStreams();

  const struct {
    const char* name;
    int channels;
    test::Pcm stream;
  } tracks[] = {
      {"farend.wav", 1, speaker_.TakeRecording().Channel16(0)},
      {"nearend.wav", 2, test::Duplicate(talker)},
      {"out.wav", 2, test::ToPcm(client_.captured)},
  };
  for (const auto& track : tracks) {
    const test::Wav wav = test::ReadWav(dir_.File(track.name));
    EXPECT_EQ(std::pair(wav.rate_hz, wav.channels), std::pair(kRateHz, track.channels)) << track.name;
    EXPECT_NEAR(wav.samples.size(), kRateHz * track.channels, kRateHz / 50) << track.name;
    EXPECT_GT(test::Rms(wav.samples), 2000) << track.name;
    EXPECT_TRUE(Holds(track.stream, wav.samples)) << track.name;
  }
  const test::Wav marks = test::ReadWav(dir_.File("delay.wav"));
  EXPECT_NEAR(marks.samples.size(), 100 * 160, 160) << "a block of marks for each captured block";
  EXPECT_EQ(test::Peak(marks.samples), 0) << "each marks no delay";
  EXPECT_EQ(std::filesystem::file_size(dir_.File("eventlog.txt")), 0u);
}

TEST_F(Recording, AFullDiskIsReportedAndDoesNotDisturbTheCall) {
  for (const char* name : {"farend.wav", "nearend.wav", "out.wav", "delay.wav", "mix.aac"}) {
    std::filesystem::create_symlink("/dev/full", dir_.File(name));
  }
  StartCall();
  Sleep(500);
  engine_->StartDebugRecording(folder_.c_str());
  engine_->StartAudioSaver(dir_.File("mix.aac").c_str());
  Sleep(1000);
  engine_->StopDebugRecording();
  engine_->StopAudioSaver();
  Sleep(500);
  StopStreams();

  EXPECT_TRUE(log_.Contains("AudioSaver::EncodeMixeredData: Write Encoded Data Failed."));
  EXPECT_EQ(log_.Count(".wav Failed."), 4);
  EXPECT_GT(test::FitSine(test::Channel(test::ToPcm(client_.captured), 0), kCapturedHz, kRateHz).snr_db, 50);
  EXPECT_GT(test::FitSine(speaker_.TakeRecording().Channel16(0), kPlayedHz, kRateHz).snr_db, 50);
  EXPECT_EQ(speaker_.underruns() + microphone_.overruns(), 0);
}

}  // namespace
}  // namespace varadid
