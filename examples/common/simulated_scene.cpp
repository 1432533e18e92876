#include <standin/kernel.h>
#include <standin/sound_system.h>

#include "common/scene.h"

namespace example {
namespace {

/// A desk: the direct path at -6 dB, and reflections over the next 20 ms.
standin::Room Desk(int rate_hz, int delay_ms) {
  constexpr std::pair<double, float> kPaths[] = {{0, 0.5f},     {1.3, 0.17f},   {3.1, -0.12f}, {6.7, 0.08f},
                                                 {10.9, 0.05f}, {15.2, -0.03f}, {19.4, 0.015f}};
  std::vector<float> response(rate_hz / 50);
  for (const auto& [ms, gain] : kPaths) response[static_cast<size_t>(ms * rate_hz / 1000)] = gain;
  return {.delay_ms = static_cast<double>(delay_ms), .impulse_response = response, .noise_rms = 0.0002f};
}

class SimulatedScene final : public Scene {
 public:
  explicit SimulatedScene(const Script& script)
      : speaker_(sound_.Add(standin::Speaker(L"Speakers", script.device_rate_hz))) {
    standin::Endpoint& microphone = sound_.Add(standin::Microphone(L"Microphone", script.device_rate_hz));
    microphone.SetSignal(standin::Clip(script.talker.Converted(script.device_rate_hz, 1).samples, 1));
    microphone.SetRoom(speaker_, Desk(script.device_rate_hz, script.echo_delay_ms));
    if (script.keep_played) speaker_.StartRecording();
  }

  std::optional<Sound> TakePlayed() override {
    const standin::Recording played = speaker_.TakeRecording();
    return Sound{played.rate_hz, played.channels, played.Interleaved16()};
  }

 private:
  const standin::SimulatedTime time_;
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_;
};

}  // namespace

std::unique_ptr<Scene> Scene::Make(const Script& script) { return std::make_unique<SimulatedScene>(script); }

}  // namespace example
