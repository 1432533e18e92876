/*
 * Compares what WavDumpFile leaves on disk with bytes built by the test helpers. The fixture
 * supplies a temporary directory and one path in it. Where contents matter, the writer lives in an
 * inner block, so that its destructor has run before the file is read. Failures come from a
 * process-wide file size limit or from faults injected into system calls.
 */
#include "recording/wav_dump_file.h"

#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "support/files.h"

namespace varadid {
namespace {

class WavDump : public testing::Test {
 protected:
  static bool Write(WavDumpFile& file, test::PcmView samples) {
    return file.Write(samples.data(), static_cast<int>(samples.size_bytes()));
  }

  const test::TempDir dir_;
  const std::string path_ = dir_.File("dump.wav");
};

/// Lets no file of the process grow beyond a size, as a disk that fills up does.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    // Without this, the default action of SIGXFSZ would end the process; ignored, the signal gives
    // way to a failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before_);
    // Only the soft limit is lowered. The hard limit stays, because an unprivileged process could
    // not raise it again in the destructor.
    const rlimit limit = {bytes, before_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};

TEST_F(WavDump, WritesAPlainWavFile) {
  for (const test::Wav& wav :
       {test::Wav{16000, 1, {}}, {16000, 1, test::Counter(1600)}, {44100, 2, test::Counter(882)}}) {
    {
      WavDumpFile file(wav.rate_hz, wav.channels, 16, path_.c_str());
      if (!wav.samples.empty()) {
        EXPECT_TRUE(Write(file, wav.samples));
      }
    }
    EXPECT_EQ(test::ReadFile(path_), test::WavBytes(wav)) << wav.rate_hz;
  }
}

TEST_F(WavDump, ReportsAShortWriteAndCountsWhatReachedTheDisk) {
  {
    // The 44-byte header leaves room for 1000 bytes, so 500 of the 800 samples fit. Declared
    // before the file, the limit still holds while the file closes.
    const ScopedFileSizeLimit limit(44 + 1000);
    WavDumpFile file(16000, 1, 16, path_.c_str());
    EXPECT_FALSE(Write(file, test::Counter(800)));
  }
  EXPECT_EQ(test::ReadFile(path_), test::WavBytes({16000, 1, test::Counter(500)}));
}

TEST_F(WavDump, StopsWhereTheRiffSizeWouldWrap) {
  WavDumpFile file(44100, 2, 16, "/dev/null");
  const test::Pcm mebibyte(1 << 19);
  // After 4095 MiB, the next write brings the data to 2^32 - 40 bytes. The RIFF size, 36 more, is
  // then 2^32 - 4, and another four bytes would wrap it to zero.
  for (int i = 0; i < 4095; ++i) ASSERT_TRUE(Write(file, mebibyte));
  EXPECT_TRUE(file.Write(mebibyte.data(), (1 << 20) - 40));
  EXPECT_FALSE(file.Write(mebibyte.data(), 4));
}

TEST_F(WavDump, RewindOverwritesTheHeaderForGood) {
  {
    WavDumpFile file(16000, 1, 16, path_.c_str());
    file.Rewind();
    file.Write("0123456789", 10);
  }
  EXPECT_EQ(test::ReadFile(path_), "0123456789" + test::WavBytes({16000, 1, {}}).substr(10));
}

TEST_F(WavDump, DiscardDeletesOnlyAFileOfItsOwn) {
  test::WriteFile(path_, "someone else's");
  {
    const standin::ScopedFault locked("_wfopen", EACCES);
    WavDumpFile inert(16000, 1, 16, path_.c_str());
    EXPECT_FALSE(inert.Write("ab", 2));
    inert.Discard();
  }
  EXPECT_EQ(test::ReadFile(path_), "someone else's");

  WavDumpFile(16000, 1, 16, path_.c_str()).Discard();
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(WavDump, SizeLimitDropsThirtySecondsAndThenAllowsSixty) {
  const test::Pcm kept = test::Counter(8000 * 60 + 1);
  {
    WavDumpFile file(8000, 1, 16, path_.c_str());
    Write(file, test::PcmView(kept).first(8000 * 30));
    EXPECT_TRUE(file.ApplySizeLimit());
  }
  EXPECT_EQ(test::ReadWav(path_).samples, test::Pcm(kept.begin(), kept.begin() + 8000 * 30)) << "thirty seconds stay";
  {
    WavDumpFile file(8000, 1, 16, path_.c_str());
    // One sample beyond thirty seconds triggers the restart that empties the file. Sixty seconds
    // then pass, and one sample more makes the limit return false, yet that sample stays in the
    // file.
    Write(file, test::Pcm(8000 * 30 + 1));
    EXPECT_TRUE(file.ApplySizeLimit());
    Write(file, test::PcmView(kept).first(8000 * 60));
    EXPECT_TRUE(file.ApplySizeLimit());
    Write(file, test::PcmView(kept).last(1));
    EXPECT_FALSE(file.ApplySizeLimit());
  }
  EXPECT_EQ(test::ReadWav(path_).samples, kept);
  EXPECT_FALSE(std::filesystem::exists(path_ + "t"));
}

TEST_F(WavDump, AFailedRestartLosesNothing) {
  const test::Pcm samples = test::Counter(8000 * 31);
  {
    // With the move refused, later samples must still land behind the first 31 seconds.
    const standin::ScopedFault refused("MoveFileExW", 5);
    WavDumpFile file(8000, 1, 16, path_.c_str());
    Write(file, samples);
    EXPECT_FALSE(file.ApplySizeLimit());
    Write(file, samples);
  }
  EXPECT_EQ(test::ReadWav(path_).samples, test::Concat(samples, samples));
}

}  // namespace
}  // namespace varadid
