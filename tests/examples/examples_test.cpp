// The example programs, run as a user runs them.

#include <gmock/gmock.h>

#include <cstdlib>

#include "support/files.h"
#include "support/measures.h"
#include "support/speech.h"

namespace test {
namespace {

constexpr int kRateHz = 16000;

/// At the best of the delays that the engine can have.
double Clarity(PcmView talker, PcmView sent) {
  // Starting from 0 means a signal that matches at no delay scores 0, even where the correlation
  // is negative.
  double best = 0;
  for (int delay_ms = 0; delay_ms <= 80; delay_ms += 8) {
    // Cutting delay_ms off the front of what was sent undoes that delay. The talker is then
    // shortened to the same length, so it must be at least as long as what is left.
    const PcmView aligned = Between(sent, kRateHz, delay_ms / 1000.0);
    best = std::max(best, EnvelopeCorrelation(talker.first(aligned.size()), aligned, kRateHz));
  }
  return best;
}

class Examples : public testing::Test {
 protected:
  /// In the test's folder. True when the program succeeds.
  bool Run(const std::string& command) {
    // The cd makes relative names such as far.wav and output land in the test's folder, and the
    // quotes keep a path with spaces whole. The command itself stays unquoted so that the shell
    // splits its options.
    const std::string line = "cd '" + folder_.path() + "' && '" EXAMPLES_DIR "'/" + command + " >output 2>&1";
    return std::system(line.c_str()) == 0;
  }
  // Each Run overwrites the file, so this is what the last command printed, errors included.
  std::string Output() const { return ReadFile(folder_.File("output")); }

  void Save(const std::string& name, const Pcm& pcm) { WriteFile(folder_.File(name), WavBytes({kRateHz, 1, pcm})); }

  Pcm Sent(const std::string& options) {
    EXPECT_TRUE(Run("voice_call --out call " + options)) << Output();
    return ReadWav(folder_.File("call/sent.wav")).samples;
  }

  const TempDir folder_;
};

class EchoDelay : public Examples, public testing::WithParamInterface<int> {};

TEST_P(EchoDelay, TheCallRemovesTheEcho) {
  Save("far.wav", Speech(kRateHz, 12));
  const std::string options = "--far far.wav --echo-delay " + std::to_string(GetParam());
  const Pcm with_echo = Sent(options + " --no-processing");
  // Only the processing differs between the two runs, so the fall in level can be put down to it.
  const Pcm without_echo = Sent(options);
  ASSERT_EQ(without_echo.size(), 12 * kRateHz);
  EXPECT_GT(Rms(with_echo), 1000);
  // The first five seconds are left out as time to adapt. At -30 dB an echo of 1000 RMS has to
  // fall below about 32.
  EXPECT_LT(GainDb(Between(with_echo, kRateHz, 5), Between(without_echo, kRateHz, 5)), -30);
  EXPECT_THAT(Output(), testing::ContainsRegex("Echo removed: [3-9][0-9]"));
}

INSTANTIATE_TEST_SUITE_P(Ms, EchoDelay, testing::Values(20, 100, 300));

TEST_F(Examples, TheNearTalkerStaysIntelligible) {
  const Pcm talker = Concat(Silence(kRateHz, 6), Speech(kRateHz, 6, Talker::kPlayer));
  Save("near.wav", talker);
  Save("far.wav", Speech(kRateHz, 12));
  // With a far end the last six seconds are double talk, hence the lower floor.
  for (const auto& [options, lowest] : {std::pair{"--near near.wav", 0.9}, {"--near near.wav --far far.wav", 0.8}}) {
    const Pcm sent = Sent(options);
    const double clarity = Clarity(Between(talker, kRateHz, 6), Between(sent, kRateHz, 6));
    EXPECT_GT(clarity, lowest) << options;
    EXPECT_GT(GainDb(talker, sent), -6) << options;
  }
}

TEST_F(Examples, PlayFileWritesWhatTheSpeakerPlayed) {
  const Pcm ramp = Counter(44100);
  WriteFile(folder_.File("ramp.wav"), WavBytes({44100, 2, ramp}));
  ASSERT_TRUE(Run("play_file ramp.wav --out played")) << Output();
  EXPECT_EQ(Trimmed(ReadWav(folder_.File("played/speaker.wav")).samples), ramp);
}

TEST_F(Examples, AMistakeGivesOneLine) {
  // This file serves twice: as input that is no WAV file, and as a plain file where --out would
  // need a folder.
  WriteFile(folder_.File("text.wav"), "no audio");
  for (const char* command : {"voice_call --far missing.wav", "voice_call --near text.wav", "voice_call --codec 21",
                              "voice_call --echo-delay soon", "voice_call --out", "voice_call --loud",
                              "voice_call --out text.wav/sub", "play_file", "play_file text.wav"}) {
    EXPECT_FALSE(Run(command)) << command;
    // The pattern must match the whole output, so a second line or a missing final newline fails
    // too.
    EXPECT_THAT(Output(), testing::MatchesRegex("[a-z_]+: [^\n]+\n")) << command;
  }
}

}  // namespace
}  // namespace test
