#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_trace.h"

namespace vozerididozirar {

/// One of the system's mixers, addressed by its id: a tree of destination lines, their source lines and the controls
/// of both. A call that fails is traced and gives nothing.
class Mixer {
 public:
  Mixer(UINT id, DeviceTrace trace) : id_(id), trace_(trace) {}

  std::optional<MIXERCAPSW> Caps() const;
  std::optional<MIXERLINEW> Destination(DWORD index) const;
  std::optional<MIXERLINEW> Source(const MIXERLINEW& destination, DWORD index) const;
  std::vector<MIXERCONTROLW> Controls(const MIXERLINEW& line) const;
  std::optional<MIXERCONTROLW> Control(DWORD control_id) const;

  /// A value for all channels alike; one per item for a control with a list of `items`.
  std::vector<DWORD> Values(DWORD control_id, DWORD items = 0) const;
  bool SetValue(DWORD control_id, DWORD value) const;

 private:
  HMIXEROBJ object() const { return reinterpret_cast<HMIXEROBJ>(UINT_PTR{id_}); }
  bool Check(MMRESULT result, const char* format) const;
  std::optional<MIXERLINEW> Line(DWORD destination, DWORD source, DWORD query, const char* failure) const;
  std::vector<MIXERCONTROLW> Controls(MIXERLINECONTROLSW request, DWORD query, const char* failure) const;

  const UINT id_;
  const DeviceTrace trace_;
};

/// Describes the mixer, with all its lines and controls, in the log.
void TraceMixer(UINT id, const DeviceTrace& trace);
/// The log line of a line's component type.
void TraceComponentType(DWORD type, const DeviceTrace& trace);

}  // namespace vozerididozirar
