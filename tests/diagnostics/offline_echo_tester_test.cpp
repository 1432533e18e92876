/*
 * Runs the offline echo tester on prepared signals and judges the WAV file it writes. Process
 * saves both signals as raw PCM, lets two PcmFileSource objects feed them back frame by frame, and
 * reads the result from the same temporary folder. Some effects outlast the tester, namely the
 * parameters and the Jdf scratch values, and the last test reads them after it has been released.
 */
#include "diagnostics/offline_echo_tester.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics/jdf.h"
#include "preproc/echo_params.h"
#include "support/files.h"
#include "support/measures.h"
#include "support/speech.h"

namespace varadid {
namespace {

/// Reads a file of raw PCM.
class PcmFileSource final : public IAudioTestSource {
 public:
  PcmFileSource(std::string path, int rate_hz, int channels)
      : path_(std::move(path)), rate_hz_(rate_hz), channels_(channels) {}

  int Prepare(int16_t*, int* samples_per_channel, int* sample_rate_hz, int* channels) override {
    samples_ = test::ToPcm(test::ReadFile(path_));
    // A frame is 10 ms: 160 samples per channel at 16 kHz, 441 at 44.1 kHz. The samples are loaded
    // here too, so a ReadFrame before Prepare would find nothing.
    std::tie(*samples_per_channel, *sample_rate_hz, *channels) = std::tuple(rate_hz_ / 100, rate_hz_, channels_);
    return 0;
  }

  int ReadFrame(int16_t* samples, int* samples_per_channel, int*, int* channels) override {
    const size_t count = *samples_per_channel * *channels;
    // A remainder shorter than a frame is dropped, and 1 tells the caller that the source has
    // ended. For stereo at 44.1 kHz a frame takes 882 samples.
    if (position_ + count > samples_.size()) return 1;
    std::copy_n(&samples_[position_], count, samples);
    position_ += count;
    return 0;
  }

 private:
  const std::string path_;
  const int rate_hz_;
  const int channels_;
  test::Pcm samples_;
  size_t position_ = 0;
};

class OfflineEchoTest : public testing::Test {
 protected:
  /// Gives the output; `frames_` gets the count.
  test::Wav Process(const test::Pcm& far_end, const test::Wav& near_end, const char* dump_folder = nullptr,
                    const std::string& parameters = "") {
    test::WriteFile(dir_.File("far.pcm"), test::ToBytes(far_end));
    test::WriteFile(dir_.File("near.pcm"), test::ToBytes(near_end.samples));
    // The far end is read as mono at the near end's rate, so callers must make both signals at one
    // rate.
    PcmFileSource far_source(dir_.File("far.pcm"), near_end.rate_hz, 1);
    PcmFileSource near_source(dir_.File("near.pcm"), near_end.rate_hz, near_end.channels);
    IAudioAECTest* const tester = NewAudioAECTest();
    tester->ProcessFiles(&far_source, &near_source, dir_.File("out.wav").c_str(), near_end.rate_hz, parameters.data(),
                         static_cast<int>(parameters.size()), &frames_, dump_folder);
    tester->Release();
    return test::ReadWav(dir_.File("out.wav"));
  }

  const test::TempDir dir_;
  int frames_ = -1;
};

TEST_F(OfflineEchoTest, RemovesTheEchoAndKeepsTheTalker) {
  for (const int rate_hz : {16000, 32000}) {
    // The far end falls silent after 8 s and the talker begins at 9 s, so echo and talker never
    // overlap and each can be measured alone. The second between them lets the room's echo die
    // away.
    const test::Pcm far_end = test::Concat(test::Speech(rate_hz, 8), test::Silence(rate_hz, 4));
    // The echo arrives 40 ms late, which is 640 samples at 16 kHz.
    const test::Pcm echo = test::Convolve(test::Delay(far_end, rate_hz / 25), test::RoomResponse(rate_hz, 5));
    const test::Pcm talker = test::Concat(test::Silence(rate_hz, 9), test::Speech(rate_hz, 3, test::Talker::kPlayer));
    const test::Wav output = Process(far_end, {rate_hz, 1, test::Add(echo, talker)});

    EXPECT_EQ(output.rate_hz, rate_hz);
    const auto gain_db = [&](const test::Pcm& input, double from_s, double to_s) {
      return test::GainDb(test::Between(input, rate_hz, from_s, to_s),
                          test::Between(output.samples, rate_hz, from_s, to_s));
    };
    // Measuring from 5 s on leaves the canceller time to adapt.
    EXPECT_LT(gain_db(echo, 5, 8), -25) << rate_hz;
    // The call's gain stage lifts the talker a little; without the high-pass filter, or with a compression gain of
    // its own, the lift grows by most of a decibel, and without the gain stage the talker comes out as it went in.
    EXPECT_NEAR(gain_db(talker, 9, 12), 2.3, 0.4) << rate_hz;
  }
}

TEST_F(OfflineEchoTest, StopsWithTheShorterSourceAndWritesTheFirstChannel) {
  // The module rejects this rate, so the near end is written as it came.
  const test::Pcm left = test::Counter(441 * 120);
  // The far end has 100 frames and the near end 120, so the run ends after 100. The right channel
  // is the left one negated, so taking it, or mixing the two, would not give the expected samples.
  const test::Wav output = Process(test::Silence(44100), {44100, 2, test::Interleave(left, test::Scale(left, -1))});
  EXPECT_EQ(frames_, 100);
  EXPECT_EQ(output.channels, 1);
  EXPECT_EQ(output.samples, test::Counter(441 * 100));
  EXPECT_EQ(test::ReadFile(dir_.File("out.wav")), test::WavBytes(output)) << "a plain 16-bit WAV file";
}

TEST_F(OfflineEchoTest, WritesItsDumpsAndReadsItsParameters) {
  const test::Pcm silence = test::Silence(16000, 0.5);
  Process(silence, {16000, 1, silence}, dir_.File("dumps").c_str(), "acp->nlpoverdrive=7");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("dumps"))) {
    // Three labels of 100 bytes and no records make 300 bytes.
    EXPECT_EQ(entry.file_size(), 300u) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 13);
  // c_str() makes the comparison stop at the first zero byte, so only the start of the first label
  // is checked.
  EXPECT_STREQ(test::ReadFile(dir_.File("dumps/delayhistogram.jdf")).c_str(), "\xC3\xEB");
  EXPECT_EQ(Jdf_GetInt1(), 50);
  EXPECT_FLOAT_EQ(Jdf_GetFloat1(), 0.5f);
  EXPECT_EQ(gAcpParams.nlpoverdrive, 7);

  EXPECT_TRUE(Process(silence, {16000, 1, silence}, "E:").samples.empty());
  // The count held the first run's result, so 0 shows that a run with this dump folder sets it
  // anew and processes no frame, rather than going on without dumps.
  EXPECT_EQ(frames_, 0);
}

}  // namespace
}  // namespace varadid
