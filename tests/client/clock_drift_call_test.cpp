// Voice calls in which only the speaker is heard, on a speaker whose clock runs faster or slower than the microphone's.
// By default they last long enough for either to lose the echo without a correction; RAVOAUDIO_DRIFT_MINUTES sets their
// length, and also runs the smaller drift that a headset's microphone has against the machine's speakers. Try 30.

#include <gtest/gtest.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/clients.h"
#include "support/drift_rounds.h"
#include "support/measures.h"
#include "support/sanitizers.h"
#include "support/speech.h"
#include "support/voice_call_room.h"

namespace test {
namespace {

using namespace varadid;

constexpr int kRateHz = 48000;
constexpr int kRoundS = 30;
// A slow speaker used to run out of history only after eight minutes.
constexpr int kShortMinutes = kSanitized ? 3 : 11;

struct Drift {
  const char* name;
  double speaker_ppm, microphone_ppm;
  double min_removed_db;
  bool short_run;
};

constexpr Drift kDrifts[] = {
    // The filter cannot follow an echo that moves so fast, and a fast speaker keeps less of it removed than a slow one.
    // With the two clocks starting in step, the worst half minute of a slow speaker keeps 14 dB.
    {"speaker 0.1% fast", 500, -500, 9, true},
    {"speaker 0.1% slow", -500, 500, 13, true},
    {"speaker 100 ppm fast", 50, -50, 30, false},
    {"speaker 100 ppm slow", -50, 50, 30, false},
};

/// 0 when no length is asked for.
class DriftingCall {
 public:
  explicit DriftingCall(const Drift& drift)
      : speaker_(Add(standin::Speaker(L"Speakers"), drift.speaker_ppm)),
        microphone_(Add(standin::Microphone(L"Microphone"), drift.microphone_ppm)) {
    HearTheSpeakerInARoom(microphone_, speaker_, kRateHz);
    StartVoiceCall(*engine_, *capture_, sink_);
    render_->Open(16000, 1, 16, 0);
    render_->Start(&far_end_);
  }

  /// How much of the echo the next round removes, in dB.
  double RemovedDb() {
    Sleep(kRoundS * 1000);
    return -GainDb(microphone_.TakeRecording().Channel16(0), sink_.audio.Take());
  }

 private:
  standin::Endpoint& Add(standin::EndpointConfig config, double clock_ppm) {
    config.clock_ppm = clock_ppm;
    return sound_.Add(config);
  }

  const standin::SimulatedTime time_;
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_;
  standin::Endpoint& microphone_;
  RenderSource far_end_{Speech(16000, 4, Talker::kCaller)};
  CaptureSink sink_;

  const Owned<IAudioEngine> engine_{CreateAudioEngine(nullptr, 0, nullptr, nullptr)};
  const Owned<IAudioCapture> capture_{engine_->CreateAudioCapture()};
  const Owned<IAudioRender> render_{engine_->CreateAudioRender()};
};

TEST(ClockDriftCall, KeepsTheEchoRemovedWhileTheClocksDriftApart) {
  for (const Drift& drift : kDrifts) {
    if (AskedDriftMinutes() == 0 && !drift.short_run) continue;
    const int minutes = AskedDriftMinutes() == 0 ? kShortMinutes : AskedDriftMinutes();
    SCOPED_TRACE(drift.name);
    DriftingCall call(drift);
    const std::string figures =
        RemovedByRound(minutes, kRoundS, drift.min_removed_db, [&] { return call.RemovedDb(); });
    std::printf("%-21s dB removed by round:%s\n", drift.name, figures.c_str());
  }
}

}  // namespace
}  // namespace test
