#pragma once

#include <memory>
#include <optional>

#include "common/sound.h"

namespace example {

/// The world around the engine; make it first. On Windows that is the real one, with the default devices and the real
/// time. On Linux it is a simulated room, in which an hour passes in a minute or two.
class Scene {
 public:
  /// For the simulated room.
  struct Script {
    int device_rate_hz = 48000;  ///< Both devices are stereo.
    Sound talker{};              ///< Who speaks into the microphone.
    int echo_delay_ms = 0;       ///< From the speaker to the microphone.
    bool keep_played = false;
  };

  static std::unique_ptr<Scene> Make(const Script& script);
  virtual ~Scene() = default;

  /// What the speaker has played, if the script asks for that and the speaker is simulated.
  virtual std::optional<Sound> TakePlayed() { return std::nullopt; }
};

}  // namespace example
