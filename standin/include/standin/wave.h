// What a test controls of the wave and mixer calls. The wave devices are the sound system's active endpoints, in their
// order, and take any PCM format. Stall an endpoint, or give it odd packets, to get partly filled buffers.
#pragma once

#include <mmsystem.h>

#include <string>
#include <vector>

namespace standin {

/// Only keeps its values: it does not act on the sound. It ranges from 0 to 65535 in 192 steps.
struct MixerControl {
  DWORD type = MIXERCONTROL_CONTROLTYPE_VOLUME;
  std::wstring name{};
  std::vector<DWORD> values{0};  ///< More than one for a list.
};

struct MixerLine {
  DWORD component = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  std::vector<MixerControl> controls{};
  std::vector<MixerLine> sources{};
  DWORD flags = MIXERLINE_LINEF_ACTIVE;
};

struct WaveDrivers {
  /// Each is a list of destinations. Mixer n belongs to wave devices n.
  std::vector<std::vector<MixerLine>> mixers{};
  /// The width of the position counters, and how fast they run against the sound; 0 stalls them.
  int position_bits = 32;
  double position_speed = 1;
  DWORD output_volume = 0xFFFFFFFF;
  /// What the output devices say they support, such as WAVECAPS_VOLUME.
  DWORD output_support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
};

/// Installs drivers for its scope. Without it there are no mixers.
class ScopedWaveDrivers {
 public:
  explicit ScopedWaveDrivers(WaveDrivers drivers);
  ~ScopedWaveDrivers();
  ScopedWaveDrivers(const ScopedWaveDrivers&) = delete;
  ScopedWaveDrivers& operator=(const ScopedWaveDrivers&) = delete;

  /// Of the first control with that name.
  DWORD Value(const std::wstring& control_name) const;
};

}  // namespace standin
