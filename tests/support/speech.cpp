/*
 * Loads a talker's recordings as one signal at a fixed level, repeats it to the wanted length at
 * 16 kHz and only then converts the rate. Missing recordings end the program.
 */
#include "support/speech.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "support/files.h"

namespace test {
namespace {

constexpr int kRecordedRateHz = 16000;

Pcm JoinRecordings(const std::filesystem::path& folder) {
  std::error_code missing;
  // The set sorts the paths, as directory order is unspecified and would change the signal. With
  // the error code a missing folder gives no paths instead of throwing, and Recording reports it.
  const std::set<std::filesystem::path> paths(std::filesystem::directory_iterator(folder, missing), {});
  Pcm speech;
  for (const auto& path : paths) speech = Concat(speech, ReadWav(path.string()).samples);
  return speech;
}

Pcm Recording(Talker talker) {
  const char* const place = talker == Talker::kReader   ? SPEECH_DIR "/librivox"
                            : talker == Talker::kPlayer ? SPEECH_DIR "/cards"
                                                        : SPEECH_DIR "/numbers.raw";
  const Pcm speech = talker == Talker::kCaller ? ToPcm(ReadFile(place)) : JoinRecordings(place);
  if (speech.empty()) {
    std::fprintf(stderr, "No recordings in %s: install pocketsphinx-testdata\n", place);
    std::abort();
  }
  return WithRms(speech, 3000);
}

}  // namespace

Pcm Speech(int rate_hz, double seconds, Talker talker) {
  const Pcm recording = Recording(talker);
  Pcm speech = Silence(kRecordedRateHz, seconds);
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = recording[i % recording.size()];
  speech = Resample(speech, kRecordedRateHz, rate_hz);
  // Resample rounds the length down: 0.03 s at 11025 Hz gives 330 samples where 331 are due.
  speech.resize(std::llround(rate_hz * seconds));
  return speech;
}

}  // namespace test
