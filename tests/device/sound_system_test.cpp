// The simulated room and clocks, on which the tests of the whole engine rely, as a device module hears them.
#include "device/machine.h"
#include "support/measures.h"

namespace test {
namespace {

/// Plays `mono`, and gives the left channel of what is captured meanwhile.
Pcm PlayAndCapture(Machine& machine, PcmView mono, DWORD time_ms) {
  machine.engine.playout.samples = Duplicate(mono);
  EXPECT_TRUE(machine.StartPlayout() && machine.StartRecording());
  Sleep(time_ms);
  machine.module->Terminate();
  return Channel(machine.engine.captured.samples, 0);
}

TEST(SoundSystem, TheRoomDelaysAndFiltersTheSpeakerAndAddsTheTalker) {
  Desktop desktop;
  const std::vector<double> response = RoomResponse(48000, 5);
  const Pcm far_end = WhiteNoise(48000, 0.5);
  const Pcm talker = Sine(440, 48000, 0.5, 2000);
  desktop.microphone.SetSignal(standin::Clip(talker, 1));
  desktop.microphone.SetRoom(desktop.speaker, {.delay_ms = 25, .impulse_response = {response.begin(), response.end()}});

  const Pcm heard = PlayAndCapture(desktop, far_end, 505);
  // The speaker starts a period after the microphone, with 50 ms of silence in its buffer.
  EXPECT_TRUE(SameSamples(heard, Add(talker, Delay(Convolve(far_end, response), 48 * (10 + 50 + 25))), 1));
}

TEST(SoundSystem, TheRoomHasItsNoise) {
  Desktop desktop;
  desktop.microphone.SetRoom(desktop.speaker, {.noise_rms = 0.01f});
  EXPECT_NEAR(Rms(PlayAndCapture(desktop, {}, 500)), 327.68, 5);
}

TEST(SoundSystem, AToneStaysCleanBetweenRatesAndFollowsTheClocks) {
  const struct {
    int render_hz, speaker_hz, microphone_hz, capture_hz;
    double speaker_ppm;
  } cases[] = {{44100, 44100, 48000, 48000, 0},
               {16000, 48000, 48000, 8000, 0},
               {48000, 48000, 48000, 48000, 500},
               {48000, 22050, 192000, 44100, -300}};
  for (const auto& [render_hz, speaker_hz, microphone_hz, capture_hz, speaker_ppm] : cases) {
    Machine machine;
    standin::EndpointConfig config = standin::Speaker(L"Speakers", speaker_hz);
    config.accepted_formats = {standin::Pcm16(render_hz, 2)};
    config.clock_ppm = speaker_ppm;
    standin::Endpoint& speaker = machine.sound.Add(config);
    config = standin::Microphone(L"Microphone", microphone_hz, 1);
    config.accepted_formats = {standin::Pcm16(capture_hz, 1)};
    machine.sound.Add(config).SetRoom(speaker, {.delay_ms = 5});
    machine.Open();

    const Pcm heard = PlayAndCapture(machine, Sine(1000, render_hz, 2), 1000);
    const SineFit fit = FitSine(heard, 1000 * (1 + speaker_ppm * 1e-6), capture_hz);
    EXPECT_NEAR(fit.amplitude, 10000, 20) << render_hz << " to " << capture_hz;
    EXPECT_GT(fit.snr_db, 70) << render_hz << " to " << capture_hz;
  }
}

// Drifting clocks start out together on each new machine, so a test hears the same whatever ran before it in the
// process, however long that took.
TEST(SoundSystem, DriftingClocksSoundTheSameOnEachNewMachine) {
  const Pcm far_end = WhiteNoise(48000, 1);
  std::vector<Pcm> heard;
  for (const int64_t earlier_ms : {0, 3000, 7000}) {
    {
      const standin::SimulatedTime earlier_test;
      Sleep(static_cast<DWORD>(earlier_ms));
    }
    Machine machine;
    standin::EndpointConfig config = standin::Speaker(L"Speakers");
    config.clock_ppm = 300;
    standin::Endpoint& speaker = machine.sound.Add(config);
    config = standin::Microphone(L"Microphone");
    config.clock_ppm = -200;
    machine.sound.Add(config).SetRoom(speaker, {.delay_ms = 25, .impulse_response = {0.5f, 0, -0.25f}});
    machine.Open();
    heard.push_back(PlayAndCapture(machine, far_end, 1500));
    EXPECT_GT(Rms(heard.back()), 1000) << earlier_ms;
    EXPECT_TRUE(heard.back() == heard.front()) << earlier_ms;
  }
}

TEST(SoundSystem, CountsWhatASlowClientLoses) {
  Desktop desktop;
  desktop.engine.playout.on_block = [&] {
    if (desktop.engine.playout.block_frames.size() == 20) Sleep(205);
  };
  PlayAndCapture(desktop, {}, 1000);
  // Playout had four blocks queued. Capture waited for the same transport with room for five.
  EXPECT_NEAR(desktop.speaker.underruns(), 16, 1);
  EXPECT_NEAR(desktop.microphone.overruns(), 15, 1);
}

}  // namespace
}  // namespace test
