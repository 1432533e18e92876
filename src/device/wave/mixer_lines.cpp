#include "device/wave/mixer_lines.h"

#include <algorithm>
#include <initializer_list>

#include "system/text.h"

namespace vozerididozirar {
namespace {

bool IsLive(const MIXERLINEW& line) {
  return (line.fdwLine & MIXERLINE_LINEF_DISCONNECTED) == 0 && (line.fdwLine & MIXERLINE_LINEF_ACTIVE) != 0;
}

bool IsMicrophone(const MIXERLINEW& line) { return line.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE; }

/// Collects the controls for one destination; the last of each kind wins.
class ControlSearch {
 public:
  ControlSearch(const Mixer& mixer, const MIXERLINEW& destination, const DeviceTrace& trace)
      : mixer_(mixer), destination_(destination), trace_(trace) {}

  const LineControls& found() const { return found_; }

  void Take(const std::vector<MIXERCONTROLW>& controls, std::initializer_list<DWORD> boost_types) {
    for (const MIXERCONTROLW& control : controls) {
      const auto take = [&](std::optional<DWORD>& id, const char* format) {
        id = control.dwControlID;
        trace_.Info(format, WideToUtf8(control.szName).c_str(), control.dwControlID);
      };
      const DWORD type = control.dwControlType;
      if (type == MIXERCONTROL_CONTROLTYPE_VOLUME) take(found_.volume, "found volume control (name: %s, ID: %u)");
      if (type == MIXERCONTROL_CONTROLTYPE_MUTE) take(found_.mute, "found mute control (name: %s, ID: %u)");
      if (std::ranges::count(boost_types, type) > 0) take(found_.boost, "found on/off control (name: %s, ID: %u)");
    }
  }

  void TakeFromMicrophoneSources() {
    trace_.Info("this destination has no controls => must control source");
    for (DWORD i = 0; i < destination_.cConnections; ++i) {
      const std::optional<MIXERLINEW> source = mixer_.Source(destination_, i);
      if (!source || !IsMicrophone(*source)) continue;
      trace_.Info("found microphone source ( name: %s, ID: %u)", WideToUtf8(source->szName).c_str(), i);
      TakeFromSource(*source);
    }
  }

  // With several sources, nothing tells which of them the master controls would act on.
  void TakeMasterControls(const std::vector<MIXERCONTROLW>& controls) {
    if (destination_.cConnections != 1) {
      trace_.Error("failed to locate valid microphone controls for this mixer");
      return;
    }
    const std::optional<MIXERLINEW> source = mixer_.Source(destination_, 0);
    if (source && IsMicrophone(*source)) {
      trace_.Info(source->cControls > 0 ? "microphone source controls will not be controlled"
                                        : "microphone source has no controls => use master controls instead");
    } else if (source) {
      TraceComponentType(source->dwComponentType, trace_);
      trace_.Warning("the connected (to be controlled) source is not a microphone type");
    }
    Take(controls,
         {MIXERCONTROL_CONTROLTYPE_BOOLEAN, MIXERCONTROL_CONTROLTYPE_ONOFF, MIXERCONTROL_CONTROLTYPE_LOUDNESS});
  }

  // A multiplexer lists the sources from the last to the first.
  void TakeFromSelectedSource(const MIXERCONTROLW& multiplexer) {
    const std::vector<DWORD> items = mixer_.Values(multiplexer.dwControlID, multiplexer.cMultipleItems);
    const auto selected = std::ranges::find_if(items, [](DWORD item) { return item != 0; });
    if (selected == items.end()) {
      trace_.Error("failed to detect which source to control");
      return;
    }
    const auto index = static_cast<DWORD>(items.end() - selected - 1);
    const std::optional<MIXERLINEW> source = mixer_.Source(destination_, index);
    if (!source || source->cControls == 0 || !IsLive(*source)) return;
    if (!IsMicrophone(*source)) trace_.Warning("the selected (to be controlled) source is not a microphone type");
    trace_.Info("MUX selection is %u [0,%u]", index, static_cast<DWORD>(items.size() - 1));
    TakeFromSource(*source);
  }

 private:
  void TakeFromSource(const MIXERLINEW& source) {
    Take(mixer_.Controls(source), {MIXERCONTROL_CONTROLTYPE_ONOFF, MIXERCONTROL_CONTROLTYPE_LOUDNESS});
  }

  const Mixer& mixer_;
  const MIXERLINEW& destination_;
  const DeviceTrace& trace_;
  LineControls found_;
};

}  // namespace

std::optional<LineControls> FindSpeakerControls(const Mixer& mixer, const MIXERLINEW& destination,
                                                const DeviceTrace& trace) {
  const bool is_speaker = destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS ||
                          destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_HEADPHONES;
  if (!is_speaker || !IsLive(destination) || destination.cConnections == 0 || destination.cControls == 0) {
    return std::nullopt;
  }
  trace.Info("found valid speaker/headphone (name: %s, ID: %u)", WideToUtf8(destination.szName).c_str(),
             destination.dwLineID);
  ControlSearch search(mixer, destination, trace);
  search.Take(mixer.Controls(destination), {});
  return search.found();
}

std::optional<LineControls> FindMicrophoneControls(const Mixer& mixer, const MIXERLINEW& destination,
                                                   const DeviceTrace& trace) {
  const bool is_wave_in = destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  if (!is_wave_in || !IsLive(destination) || destination.cConnections == 0) return std::nullopt;
  trace.Info("found valid Wave In destination (name: %s, ID: %u)", WideToUtf8(destination.szName).c_str(),
             destination.dwLineID);

  ControlSearch search(mixer, destination, trace);
  const std::vector<MIXERCONTROLW> controls = mixer.Controls(destination);
  if (destination.cControls == 0) {
    search.TakeFromMicrophoneSources();
  } else if (controls.size() == 1 && controls.front().dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) {
    search.TakeFromSelectedSource(controls.front());
  } else {
    search.TakeMasterControls(controls);
  }
  return search.found();
}

}  // namespace vozerididozirar
