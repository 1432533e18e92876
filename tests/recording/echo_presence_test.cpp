#include "recording/echo_presence.h"

#include <gtest/gtest.h>

#include "recording/coloured_noise.h"
#include "support/echo_presence_reference.h"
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

TEST(EchoPresence, FollowsItsArithmetic) {
  // Independent noises, echo at one delay, speech at another, silence, and echo at the edge of the shorter range, so
  // that the verdict changes back and forth.
  const auto late = [](const test::Pcm& signal, int ms) { return test::Scale(test::Delay(signal, 16 * ms), 0.5); };
  const auto concat = [](std::initializer_list<test::Pcm> parts) {
    test::Pcm all;
    for (const test::Pcm& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const test::Pcm noise = ColouredNoise(2, 1), speech = test::Speech(16000, 4), more_noise = ColouredNoise(2, 3);
  const test::Pcm silence = test::Silence(16000);
  // A tone that fades into silence, which each signal stops taking for activity at a level of its own.
  test::Pcm fading = test::Sine(1000, 16000, 1.5);
  for (size_t i = 0; i < fading.size(); ++i)
    fading[i] = test::ToSample(fading[i] * std::exp(-static_cast<double>(i) / 1600));
  const test::Pcm first =
      concat({ColouredNoise(3, 4), noise, ColouredNoise(2, 5), speech, fading, silence, more_noise});
  const test::Pcm second = concat({ColouredNoise(3, 6), late(noise, 160), ColouredNoise(2, 7), late(speech, 100),
                                   late(fading, 50), silence, late(more_noise, 224)});
  for (const int range_ms : {500, 250}) {
    const auto detector = NewDetector(range_ms);
    test::reference::EchoPresence expected(range_ms);
    int verdicts_changed = 0;
    bool verdict = false;
    for (size_t done = 0, piece = 0; done < first.size(); ++piece) {
      const int count = std::min<int>(std::array{100, 157, 256, 1000}[piece % 4], first.size() - done);
      EchoPresence_Feed(detector.get(), &first[done], &second[done], count);
      expected.Feed(&first[done], &second[done], count);
      done += count;
      ASSERT_EQ(std::tuple(EchoPresence_HasEcho(detector.get()), EchoPresence_FirstSignalActive(detector.get()),
                           EchoPresence_SecondSignalActive(detector.get())),
                std::tuple(expected.HasEcho(), expected.FirstActive(), expected.SecondActive()))
          << range_ms << " ms, sample " << done;
      verdicts_changed += expected.HasEcho() != verdict;
      verdict = expected.HasEcho();
    }
    EXPECT_GE(verdicts_changed, 3) << range_ms;
  }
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
