#include <gtest/gtest.h>
#include <windows.h>

#include "recording/audio_saver.h"
#include "recording/mix_source.h"
#include "recording/playback_audio_record.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/measures.h"

namespace varadid {
namespace {

constexpr size_t kBlock = 882;
constexpr int kBlockBytes = 1764;

class MixRecorders : public testing::Test, public IPlaybackAudioRecordNotify {
 protected:
  MixRecorders() {
    recorder_.emplace(this, "");
    recorder_->Init();
  }

  void OnMixedAudio(const int16_t* data, int bytes, int channels, int sample_rate_hz) override {
    EXPECT_EQ(std::tuple(bytes, channels, sample_rate_hz), std::tuple(kBlockBytes, 2, 44100));
    CCountedLockGuard guard(lock_);
    mixed_.insert(mixed_.end(), data, data + kBlock);
  }

  test::Pcm Mixed() {
    CCountedLockGuard guard(lock_);
    return mixed_;
  }

  /// Pushes both sides in real time. The shorter one stops early.
  static void Push(auto& recorder, const test::Wav& captured, const test::Wav& played) {
    const auto block_of = [](const test::Wav& wav, size_t index) {
      const size_t size = wav.rate_hz / 100 * wav.channels;
      return index * size < wav.samples.size() ? test::PcmView(wav.samples).subspan(index * size, size)
                                               : test::PcmView();
    };
    for (size_t i = 0; !block_of(captured, i).empty() || !block_of(played, i).empty(); ++i) {
      if (const auto block = block_of(captured, i); !block.empty()) {
        EXPECT_TRUE(recorder.PushRecordingData(block.data(), block.size_bytes(), captured.rate_hz, captured.channels));
      }
      if (const auto block = block_of(played, i); !block.empty()) {
        EXPECT_TRUE(recorder.PushPlayoutData(block.data(), block.size_bytes(), played.rate_hz, played.channels));
      }
      Sleep(10);
    }
  }

  const standin::SimulatedTime time_;
  const test::LogCapture log_;
  CCountedLock lock_;
  test::Pcm mixed_;
  std::optional<PlaybackAudioRecord> recorder_;
};

TEST_F(MixRecorders, SumsBothSidesExactlyAndDeliversTheRestWhenDeleted) {
  const test::Pcm captured = test::Counter(20 * kBlock);
  const test::Pcm played = test::WhiteNoise(44100, 0.14, 1000);
  Push(*recorder_, {44100, 2, captured}, {44100, 2, played});
  recorder_.reset();
  EXPECT_EQ(Mixed(), test::Add(captured, played));
  EXPECT_TRUE(log_.Contains("PlaybackAudioRecord.Thread finish."));
}

TEST_F(MixRecorders, ConvertsEachSideFromItsOwnFormat) {
  Push(*recorder_, {16000, 1, test::Sine(440, 16000, 1, 8000)},
       {48000, 2, test::Interleave(test::Sine(1000, 48000, 1, 4000), test::Silence(48000))});
  recorder_.reset();
  const test::Pcm left = test::Channel(Mixed(), 0);
  EXPECT_EQ(left.size(), 44100u);
  EXPECT_NEAR(test::FitSine(left, 440, 44100).amplitude, 8000, 50);
  EXPECT_NEAR(test::FitSine(left, 1000, 44100).amplitude, 4000, 50);
  EXPECT_GT(test::FitSine(test::Channel(Mixed(), 1), 440, 44100).snr_db, 60);
}

TEST_F(MixRecorders, HoldsFourBlocksBackAndDropsThemWhenTheStreamsStop) {
  for (auto [pause_ms, delivered_blocks] : {std::pair{80, 10u}, {130, 6u}}) {
    Push(*recorder_, {44100, 2, test::Counter(10 * kBlock)}, {});
    Sleep(pause_ms);
    EXPECT_EQ(Mixed().size(), 6 * kBlock);
    recorder_.emplace(this, "");
    EXPECT_EQ(Mixed(), test::Counter(delivered_blocks * kBlock)) << pause_ms;
    mixed_.clear();
    recorder_->Init();
  }
}

TEST_F(MixRecorders, RefusesWhatNoFrameCanHoldAndSilencesWhatItCannotConvert) {
  const test::Pcm data = test::Counter(4000);
  const struct {
    int bytes, rate_hz, channels;
  } refused[] = {{7682, 48000, 2}, {-2, 48000, 2},    {1920, 0, 2},
                 {1920, 48000, 0}, {1920, 192000, 3}, {2, INT_MAX, INT_MAX}};
  for (const auto& c : refused) EXPECT_FALSE(recorder_->PushPlayoutData(data.data(), c.bytes, c.rate_hz, c.channels));
  EXPECT_FALSE(recorder_->PushPlayoutData(nullptr, 1920, 48000, 2));

  EXPECT_TRUE(recorder_->PushPlayoutData(data.data(), 5760, 48000, 6));
  recorder_.reset();
  EXPECT_EQ(Mixed(), test::Pcm(kBlock));

  // At the edges of what a frame holds: all its bytes, all its samples, and one sample.
  MixSource side;
  for (const auto& [bytes, rate_hz, channels] : {std::tuple{7680, 192000, 2}, {0, 384000, 1}, {2, 100, 1}}) {
    EXPECT_TRUE(side.Push(data.data(), bytes, rate_hz, channels)) << bytes << ", " << rate_hz << ", " << channels;
  }
  EXPECT_EQ(side.Size(), 3u);
}

TEST_F(MixRecorders, AFailedInitSaysWhyAndCanBeRepeated) {
  const test::TempDir dir;
  const test::Pcm block(kBlock);
  AudioSaver saver(dir.File("mix.aac").c_str());
  for (auto [call, line] : {std::pair{"_wfopen", "AudioSaver::Init: Open File Failed."},
                            {"CreateThread", "AudioSaver::Init: Thread Start Failed."}}) {
    const standin::ScopedFault fault(call, 5);
    EXPECT_FALSE(saver.Init());
    EXPECT_TRUE(log_.Contains(line));
    EXPECT_FALSE(saver.PushRecordingData(block.data(), kBlockBytes, 44100, 2));
  }
  EXPECT_TRUE(saver.Init());
  EXPECT_TRUE(saver.Init());
  Sleep(1);
  EXPECT_TRUE(log_.Contains("AudioSaver::Init: have been initialized."));
  EXPECT_EQ(standin::NamedThreads().count("AudioSaver.Thread"), 1u);
}

}  // namespace
}  // namespace varadid
