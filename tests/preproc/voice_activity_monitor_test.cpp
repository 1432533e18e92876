#include "preproc/voice_activity_monitor.h"

#include <gtest/gtest.h>

#include <string>

#include "support/signals.h"
#include "support/speech.h"

namespace varadid {
namespace {

using namespace test;

/// A letter for each block: Active, Passive, Unknown or Hangover.
std::string Listen(VoiceActivityMonitorHolder& monitor, PcmView mono, int rate_hz, int channels) {
  std::string states;
  const size_t frames = rate_hz / 100;
  for (size_t at = 0; at + frames <= mono.size(); at += frames) {
    states += "APUH"[monitor.Process(Duplicate(mono.subspan(at, frames), channels).data(), rate_hz, channels)];
  }
  return states;
}

/// Whether `states` is a pause of at least 20 blocks, at least 50 blocks of speech and hangover, the last speech block
/// followed by exactly 51 of hangover, and a pause again. Spelled out rather than matched with a pattern, since no
/// pattern matcher reads repetition counts on every platform the tests run on.
bool HangsOverAfterSpeech(const std::string& states) {
  const size_t first = states.find_first_not_of('P');
  const size_t last = states.find_last_not_of('P');
  if (first == std::string::npos || first < 20 || last + 1 == states.size()) return false;
  const std::string speech = states.substr(first, last - first + 1);
  const std::string tail = "A" + std::string(51, 'H');
  return speech.find_first_not_of("AH") == std::string::npos && speech.size() >= 50 + tail.size() &&
         speech.ends_with(tail);
}

TEST(VoiceActivityMonitor, HangsOver51BlocksAfterSpeechInEveryFormat) {
  VoiceActivityMonitorHolder monitor;
  for (auto [rate_hz, channels] : {std::pair{48000, 2}, {48000, 1}, {44100, 2}, {8000, 1}}) {
    const Pcm signal = Concat(Concat(Silence(rate_hz, 0.2), Speech(rate_hz, 1)), Silence(rate_hz, 1));
    const std::string states = Listen(monitor, signal, rate_hz, channels);
    EXPECT_TRUE(HangsOverAfterSpeech(states)) << states;
  }
}

TEST(VoiceActivityMonitor, KeepsItsModeWhenTheFormatChanges) {
  const Pcm speech = WithRms(Speech(16000, 3, Talker::kPlayer), 300);
  VoiceActivityMonitorHolder usual;
  VoiceActivityMonitorHolder lenient;
  VoiceActivityMonitorHolder changed;
  EXPECT_EQ(lenient.SetMode(0), 0);
  Listen(changed, Silence(48000, 0.01), 48000, 2);
  EXPECT_EQ(changed.SetMode(0), 0);
  VoiceActivityMonitorHolder probe;
  for (const auto& [mode, result] : {std::pair{4, -1}, {-1, -1}, {3, 0}})
    EXPECT_EQ(probe.SetMode(mode), result) << mode;
  EXPECT_EQ(changed.SetMode(4), -1);

  const std::string expected = Listen(lenient, speech, 16000, 1);
  EXPECT_EQ(Listen(changed, speech, 16000, 1), expected);
  EXPECT_NE(Listen(usual, speech, 16000, 1), expected);
}

}  // namespace
}  // namespace varadid
