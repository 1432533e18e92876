#pragma once

#include <optional>

#include "device/wave/mixer.h"

namespace vozerididozirar {

/// The ids of the controls that serve a speaker or a microphone.
struct LineControls {
  std::optional<DWORD> volume;
  std::optional<DWORD> mute;
  std::optional<DWORD> boost;  ///< Microphones only.
};

// Nothing when `destination` is not a live line of that kind. Which controls were found is traced.
std::optional<LineControls> FindSpeakerControls(const Mixer& mixer, const MIXERLINEW& destination,
                                                const DeviceTrace& trace);
std::optional<LineControls> FindMicrophoneControls(const Mixer& mixer, const MIXERLINEW& destination,
                                                   const DeviceTrace& trace);

}  // namespace vozerididozirar
