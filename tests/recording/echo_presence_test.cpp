#include "recording/echo_presence.h"

#include <gtest/gtest.h>

#include "recording/coloured_noise.h"
#include "support/speech.h"

namespace varadid {
namespace {

using test::ColouredNoise;

ScopedEchoPresence NewDetector(int range_ms = 500) { return ScopedEchoPresence(EchoPresence_Create(16000, range_ms)); }

/// Feeds pieces that do not fit the detector's blocks, and gives the verdict.
int Feed(const ScopedEchoPresence& detector, test::PcmView first, test::PcmView second) {
  for (size_t done = 0; done < first.size(); done += 100) {
    EchoPresence_Feed(detector.get(), &first[done], &second[done], std::min<int>(100, first.size() - done));
  }
  return EchoPresence_HasEcho(detector.get());
}

TEST(EchoPresence, RefusesOtherRatesAndARangeWithoutACandidate) {
  for (auto [rate_hz, range_ms] : {std::pair{8000, 500}, {32000, 500}, {16000, 15}, {16000, 0}, {16000, -500}}) {
    EXPECT_EQ(EchoPresence_Create(rate_hz, range_ms), nullptr) << rate_hz << " Hz, " << range_ms << " ms";
  }
  const test::Pcm noise = ColouredNoise(1, 1);
  EXPECT_EQ(Feed(NewDetector(16), noise, noise), 1);
}

TEST(EchoPresence, FindsOnlyALaterCopyWithinItsRange) {
  const test::Pcm noise = ColouredNoise(4, 1);
  const test::Pcm speech = test::Speech(16000, 10);  // Over a few seconds, onsets coincide by chance.
  const test::Pcm white = test::WhiteNoise(16000, 4);
  const auto late = [](const test::Pcm& signal, int ms) { return test::Scale(test::Delay(signal, 16 * ms), 0.5); };
  const struct {
    const char* name;
    test::Pcm first, second;
    int verdict;
  } cases[] = {
      {"160 ms late", noise, late(noise, 160), 1},
      {"480 ms late", noise, late(noise, 480), 1},
      {"speech, between two blocks", speech, late(speech, 100), 1},
      {"beyond the range", noise, late(noise, 600), 0},
      {"early", late(noise, 160), noise, 0},
      {"independent noise", noise, ColouredNoise(4, 2), 0},
      {"another talker", speech, test::Speech(16000, 10, test::Talker::kPlayer), 0},
      {"white is never active", white, white, 0},
      {"silence", test::Silence(16000), test::Silence(16000), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Feed(NewDetector(), c.first, c.second), c.verdict) << c.name;
}

TEST(EchoPresence, WantsTheDelayToHoldForNineteenBlocks) {
  const test::Pcm noise = ColouredNoise(1, 1);
  const auto detector = NewDetector();
  const test::PcmView most = test::PcmView(noise).first(19 * 256 - 1);
  const test::PcmView last = test::PcmView(noise).subspan(most.size(), 1);
  EXPECT_EQ(Feed(detector, most, most), 0);
  EXPECT_EQ(Feed(detector, last, last), 1);
}

TEST(EchoPresence, ActivityHangsOverForFourBlocks) {
  const auto detector = NewDetector();
  const test::Pcm silence(256);
  Feed(detector, test::Sine(500, 16000, 0.016), silence);
  EXPECT_EQ(EchoPresence_SecondSignalActive(detector.get()), 0);
  // The first silent block still shares its window with the tone.
  for (const int active : {1, 1, 1, 1, 1, 0}) {
    Feed(detector, silence, silence);
    EXPECT_EQ(EchoPresence_FirstSignalActive(detector.get()), active);
  }
}

TEST(EchoPresence, TheVerdictStandsAfterAMinute) {
  const test::Pcm noise = ColouredNoise(1, 1);
  for (auto [silent_seconds, verdict] : {std::pair{59.0, 1}, {60.1, 0}}) {
    const auto detector = NewDetector(16);
    const test::Pcm silence = test::Silence(16000, silent_seconds);
    Feed(detector, silence, silence);
    EXPECT_EQ(Feed(detector, noise, noise), verdict) << silent_seconds;
  }
}

}  // namespace
}  // namespace varadid
