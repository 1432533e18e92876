#include "recording/aec_file_writer.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <filesystem>

#include "recording/coloured_noise.h"
#include "support/codecs.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/measures.h"

namespace varadid {
namespace {

constexpr int kRateHz = 16000;
constexpr size_t kBlock = kRateHz / 100;
constexpr int kBlockBytes = kBlock * sizeof(int16_t);

class AecFileWriter : public testing::Test {
 protected:
  void Open(int channels, const char* mark_name) {
    writer_.emplace(kRateHz, channels, Path("far").c_str(), Path("near").c_str(), Path("out").c_str(),
                    mark_name ? Path(mark_name).c_str() : nullptr, Path("text").c_str(), -1);
  }

  /// Uploads a block every `pace_ms`, in real time by default; the output is the near end.
  void Upload(const test::Pcm& far_end, const test::Pcm& output, uint32_t pace_ms = 10) {
    for (size_t start = 0; start + kBlock <= far_end.size(); start += kBlock) {
      writer_->UploadFarEnd(&far_end[start], kBlockBytes);
      writer_->UploadNearEnd(&output[start], kBlockBytes);
      writer_->UploadOutput(&output[start], kBlockBytes);
      Sleep(pace_ms);
    }
  }

  std::string Path(const char* name) const { return dir_.File(name); }

  int SignalFiles() const {
    return std::filesystem::exists(Path("far")) + std::filesystem::exists(Path("near")) +
           std::filesystem::exists(Path("out"));
  }

  const standin::SimulatedTime time_;
  const test::LogCapture log_;
  const test::TempDir dir_;
  std::optional<CAecFileWriter> writer_;
};

/// The frames of an encoded log, which must end with a whole record.
test::Packets ReadRecords(const std::string& path) {
  const std::string file = test::ReadFile(path);
  test::Packets frames;
  size_t offset = 0;
  while (offset + 2 <= file.size()) {
    const size_t length = static_cast<uint8_t>(file[offset]) + 256 * static_cast<uint8_t>(file[offset + 1]);
    frames.push_back(file.substr(offset + 2, length));
    offset += 2 + length;
  }
  EXPECT_EQ(offset, file.size()) << path;
  return frames;
}

TEST_F(AecFileWriter, KeepsEverySampleUpToItsDeletion) {
  const test::Pcm far_end = test::Counter(35 * kBlock);
  const test::Pcm near_end = test::WhiteNoise(kRateHz, 0.7);
  const test::Pcm output = test::Scale(near_end, 0.5);
  test::WriteFile(Path("text"), "stale");
  Open(2, "marks");
  for (size_t start = 0; start < far_end.size(); start += kBlock) {
    Sleep(10);
    writer_->WriteFarEnd(&far_end[start], kBlockBytes);
    writer_->WriteNearEnd(&near_end[2 * start], 2 * kBlockBytes);
    writer_->WriteOutput(&output[2 * start], 2 * kBlockBytes);
    writer_->WriteEvent("event");
  }
  EXPECT_GT(std::filesystem::file_size(Path("far")), 25u * kBlockBytes) << "written as it goes";
  writer_.reset();

  EXPECT_EQ(test::ReadFile(Path("far")), test::WavBytes({kRateHz, 1, far_end}));
  EXPECT_EQ(test::ReadFile(Path("near")), test::WavBytes({kRateHz, 2, near_end}));
  EXPECT_EQ(test::ReadFile(Path("out")), test::WavBytes({kRateHz, 2, output}));
  EXPECT_EQ(test::ReadFile(Path("text")), "");
}

TEST_F(AecFileWriter, DrawsEachDelayMarkAsAPulse) {
  Open(1, "marks");
  test::Pcm expected;
  for (auto [mark, height] : {std::pair{0, 0}, {999, 29970}, {1000, 30000}, {5000, 30000}, {-10, -300}, {INT_MIN, 0}}) {
    writer_->PushDelayMark(mark);
    expected.push_back(static_cast<int16_t>(height));
    expected.resize(expected.size() + 159);
  }
  writer_.reset();
  EXPECT_EQ(test::ReadWav(Path("marks")).samples, expected);
}

TEST_F(AecFileWriter, ReportsAFullDiskOnceAndKeepsTheOtherTracks) {
  std::filesystem::create_symlink("/dev/full", Path("far"));
  Open(1, nullptr);
  const test::Pcm block = test::Counter(kBlock);
  for (int i = 0; i < 50; ++i) {
    writer_->WriteFarEnd(block.data(), kBlockBytes);
    writer_->WriteNearEnd(block.data(), kBlockBytes);
    writer_->PushDelayMark(0);
    Sleep(10);
  }
  writer_.reset();
  EXPECT_EQ(log_.Count("Failed"), 1) << log_.Text();
  EXPECT_EQ(test::ReadWav(Path("near")).samples.size(), 50 * kBlock);
}

TEST_F(AecFileWriter, DeletesTheLogUnlessEchoIsConfirmed) {
  const test::Pcm noise = test::ColouredNoise(2, 1);
  const struct {
    const char* name;
    int rate_hz;
    test::Pcm far_end;
  } cases[] = {
      {"an unserved rate", 48000, noise},
      {"no echo", kRateHz, test::ColouredNoise(2, 2)},
      {"too little of it", kRateHz, noise},
  };
  for (const auto& c : cases) {
    Open(1, nullptr);
    writer_->StartEchoCheck(c.rate_hz);
    Upload(c.far_end, noise);
    EXPECT_EQ(SignalFiles(), 3) << c.name;
    writer_->StopEchoCheck();
    EXPECT_EQ(SignalFiles(), 0) << c.name;
  }
  EXPECT_EQ(log_.Count("uploaddata m_echoFlagCheck 0"), 3);
}

/// The counts that the check writes when it confirms echo: the blocks in which the output was active and those after
/// which the verdict was echo, each of 256 samples, up to the first verdict that comes more than a minute of samples
/// after the first. Nothing when it never confirms.
std::optional<std::pair<int, int>> ConfirmedCounts(const test::Pcm& far_end, const test::Pcm& output) {
  const ScopedEchoPresence detector(EchoPresence_Create(kRateHz, 500));
  int active = 0, verdicts = 0, since_echo = 0;
  for (size_t at = 0; at + 256 <= output.size(); at += 256) {
    EchoPresence_Feed(detector.get(), &output[at], &far_end[at], 256);
    active += EchoPresence_FirstSignalActive(detector.get());
    const bool echo = EchoPresence_HasEcho(detector.get()) == 1;
    verdicts += echo;
    if (verdicts > 0) since_echo += 256;
    if (echo && since_echo > 60 * kRateHz) return std::pair{active, verdicts};
  }
  return std::nullopt;
}

TEST_F(AecFileWriter, LogsAMinuteOfEachSignalFromTheFirstEcho) {
  // Silent at first, so that a log that began too early would show; then active for just long enough that the counts
  // are written, or one block less, since only more than 1000 active blocks make them worth keeping.
  const test::Pcm noise = test::ColouredNoise(20, 1);
  const auto with_noise = [&](size_t samples) {
    test::Pcm output = test::Concat(test::Silence(kRateHz), test::PcmView(noise).first(samples));
    output.resize(63 * kRateHz);
    return std::pair{test::Scale(test::Delay(output, 16 * 160), 0.5), output};
  };
  for (const int wanted_active : {1001, 1000}) {
    SCOPED_TRACE(testing::Message() << wanted_active << " active blocks");
    // Each block more of noise is one more active block; the hangover of the activity adds a few.
    size_t noise_samples = wanted_active * size_t{256};
    auto [far_end, output] = with_noise(noise_samples);
    auto counts = ConfirmedCounts(far_end, output);
    for (int tries = 0; tries < 3 && counts && counts->first != wanted_active; ++tries) {
      noise_samples += (wanted_active - counts->first) * 256;
      std::tie(far_end, output) = with_noise(noise_samples);
      counts = ConfirmedCounts(far_end, output);
    }
    ASSERT_TRUE(counts.has_value());
    ASSERT_EQ(counts->first, wanted_active);

    for (const char* name : {"far", "near", "out", "text"}) std::filesystem::remove(Path(name));
    const int checks_before = log_.Count("uploaddata m_echoFlagCheck 1");
    Open(1, nullptr);
    writer_->StartEchoCheck(kRateHz);
    // A block every 15 ms, between the checker's passes every 25 ms and never at the same time: each pass finds at
    // most two blocks, so encodes at most one frame, and the minute ends with the first frame that passes it.
    Sleep(1);
    Upload(far_end, output, 15);
    writer_->StopEchoCheck();
    writer_.reset();

    EXPECT_EQ(log_.Count("uploaddata m_echoFlagCheck 1"), checks_before + 1);
    const std::string text = std::filesystem::exists(Path("text")) ? test::ReadFile(Path("text")) : "";
    if (wanted_active > 1000) {
      int active_blocks = 0;
      int verdicts = 0;
      std::istringstream(text) >> active_blocks >> verdicts;
      EXPECT_EQ(std::pair(active_blocks, verdicts), *counts);
    } else {
      EXPECT_EQ(text, "");
    }

    for (const auto& [name, source] : {std::pair{"far", &far_end}, {"near", &output}, {"out", &output}}) {
      const test::Packets frames = ReadRecords(Path(name));
      ASSERT_EQ(frames.size(), 60 * 50 + 1) << name << ": a minute of 20 ms frames, and the one that passes it";
      const test::Decoder decoder = test::OpenDecoder(kAudioCodecSpeech);
      std::string decoded;
      for (int i = 0; i < 25; ++i) {
        std::string pcm;
        ASSERT_TRUE(decoder->DecodeToString(test::BytesOf(frames[i]), frames[i].size(), pcm));
        decoded += pcm;
      }
      EXPECT_NEAR(test::GainDb(test::Between(*source, kRateHz, 2, 4), test::ToPcm(decoded)), 0, 3) << name;
    }
  }
}

TEST_F(AecFileWriter, ASecondCheckReplacesTheFirstAndContinuesItsFiles) {
  const test::Pcm noise = test::ColouredNoise(1, 1);
  Open(1, nullptr);
  for (int check = 0; check < 2; ++check) {
    writer_->StartEchoCheck(kRateHz);
    Upload(noise, noise);
    EXPECT_EQ(standin::NamedThreads().count("CAecFileWriter.Thread2"), 1u);
  }
  writer_.reset();
  EXPECT_EQ(standin::LiveObjects("thread"), 0);
  EXPECT_GT(ReadRecords(Path("out")).size(), 75u);
}

TEST_F(AecFileWriter, ASecondCheckComparesOnlyWhatWasUploadedForIt) {
  const test::Pcm noise = test::ColouredNoise(2, 1), earlier = test::ColouredNoise(1, 2);
  for (const auto upload_alone : {&CAecFileWriter::UploadFarEnd, &CAecFileWriter::UploadOutput}) {
    // A first check that only ever got a second of one of the two signals.
    Open(1, nullptr);
    writer_->StartEchoCheck(kRateHz);
    for (size_t start = 0; start + kBlock <= earlier.size(); start += kBlock) {
      (*writer_.*upload_alone)(&earlier[start], kBlockBytes);
      Sleep(10);
    }
    writer_->StartEchoCheck(kRateHz);
    Upload(test::Scale(test::Delay(noise, 16 * 160), 0.5), noise);
    writer_.reset();
    EXPECT_GT(ReadRecords(Path("out")).size(), 25u) << "the echo was found";
  }
}

}  // namespace
}  // namespace varadid
