#pragma once

#include <standin/kernel.h>
#include <standin/sound_system.h>

#include <array>
#include <optional>

#include "dice.h"

namespace test {

/// A machine with two speakers and two microphones, and all that goes wrong with them.
class Weather {
 public:
  static constexpr int kCalmRateHz = 44100;

  explicit Weather(Dice& dice);

  /// Devices vanish, return, change format and stall, and calls fail. One thread at a time.
  void Change();
  /// Has one call of the drivers hang for a while. Not on the thread of Change(), which may have to wait for that call.
  void HangACall();
  /// Ends all faults, and makes the first speaker and microphone the defaults again.
  void Clear();

  standin::Endpoint& speaker() { return *endpoints_[0]; }
  standin::Endpoint& microphone() { return *endpoints_[1]; }
  std::wstring AnyId() { return dice_.Among(endpoints_)->id(); }

 private:
  void ChangeFormat(standin::Endpoint& endpoint);
  void FailACall();
  void RunOutOfThreads();

  Dice& dice_;
  standin::SoundSystem sound_;
  std::array<standin::Endpoint*, 4> endpoints_{};
  std::array<std::optional<standin::ScopedFault>, 3> faults_;
};

}  // namespace test
