// A mixer's description in the log, which is all there is to go by when a user's volumes do not work.
#include "device/wave/mixer.h"
#include "device/wave/mixer_names.h"
#include "system/text.h"

namespace vozerididozirar {
namespace {

constexpr const char* kDashedRule = "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
constexpr const char* kSingleRule = "---------------------------------------------------------------";
constexpr const char* kDottedRule = "...............................................................";
constexpr DWORD kMaxItems = 20;

void TraceText(const char* format, const wchar_t* text, const DeviceTrace& trace) {
  trace.Info(format, WideToUtf8(text).c_str());
}

void TraceNamed(const char* format, std::span<const NamedValue> names, DWORD value, const DeviceTrace& trace) {
  trace.Info(format, value, NameOfValue(names, value).c_str());
}

void TraceCaps(UINT id, const MIXERCAPSW& caps, const DeviceTrace& trace) {
  trace.Info(kDoubleRule);
  trace.Info("Mixer ID %u:", id);
  trace.Info("manufacturer ID      : %u", caps.wMid);
  trace.Info("product ID           : %u", caps.wPid);
  trace.Info("version of driver    : %u", caps.vDriverVersion);
  TraceText("product name         : %s", caps.szPname, trace);
  trace.Info("misc. support bits   : %u", caps.fdwSupport);
  trace.Info("count of destinations: %u (+)", caps.cDestinations);
  trace.Info(kDoubleRule);
}

void TraceIdentity(const MIXERLINEW& line, const DeviceTrace& trace) {
  trace.Info("dwLineID               : %u (unique)", line.dwLineID);
  TraceNamed("status & support flags : 0x%x %s", kLineStatuses, line.fdwLine, trace);
  TraceComponentType(line.dwComponentType, trace);
}

void TraceTargetType(const MIXERLINEW& line, const DeviceTrace& trace) {
  TraceNamed("media device type      : 0x%x %s", kTargetTypes, line.Target.dwType, trace);
}

void TraceDestination(const MIXERLINEW& line, const DeviceTrace& trace) {
  trace.Info("> Destination Line ID %u:", line.dwDestination);
  trace.Info(kDashedRule);
  trace.Info("destination line index : %u", line.dwDestination);
  TraceIdentity(line, trace);
  trace.Info("count of channels      : %u", line.cChannels);
  trace.Info("# audio source lines   : %u (+)", line.cConnections);
  trace.Info("# controls             : %u (*)", line.cControls);
  TraceText("short name             : %s", line.szShortName, trace);
  TraceText("full name              : %s", line.szName, trace);
  trace.Info(kDashedRule);
  TraceTargetType(line, trace);
  trace.Info("target device ID       : %u", line.Target.dwDeviceID);
  trace.Info("manufacturer ID        : %u", line.Target.wMid);
  trace.Info("product ID             : %u", line.Target.wPid);
  trace.Info("driver version         : %u", line.Target.vDriverVersion);
  TraceText("product name           : %s", line.Target.szPname, trace);
  trace.Info(kSingleRule);
}

void TraceSource(const MIXERLINEW& line, const DeviceTrace& trace) {
  trace.Info(" >> Source Line ID %u:", line.dwSource);
  trace.Info("destination line index : %u", line.dwDestination);
  trace.Info("dwSource               : %u", line.dwSource);
  TraceIdentity(line, trace);
  trace.Info("# controls             : %u (*)", line.cControls);
  TraceText("full name              : %s", line.szName, trace);
  TraceTargetType(line, trace);
}

void TraceValues(const Mixer& mixer, const MIXERCONTROLW& control, DWORD units, const DeviceTrace& trace) {
  if (control.cMultipleItems > kMaxItems) {
    trace.Warning("cMultipleItems > %d", kMaxItems);
    return;
  }
  for (const DWORD value : mixer.Values(control.dwControlID, control.cMultipleItems)) {
    if (units == MIXERCONTROL_CT_UNITS_SIGNED) trace.Info("signed value           : %d", value);
    if (units == MIXERCONTROL_CT_UNITS_UNSIGNED) trace.Info("unsigned value         : %u", value);
    if (units == MIXERCONTROL_CT_UNITS_BOOLEAN) trace.Info("boolean value          : %u", value);
  }
}

void TraceControl(const Mixer& mixer, const MIXERCONTROLW& control, const DeviceTrace& trace) {
  const DWORD type = control.dwControlType;
  const DWORD units = type & MIXERCONTROL_CT_UNITS_MASK;
  trace.Info("dwControlID            : %u (unique)", control.dwControlID);
  TraceNamed("class type             : 0x%x %s", kControlClasses, type & MIXERCONTROL_CT_CLASS_MASK, trace);
  TraceNamed("control type           : 0x%x %s", kControlTypes, type, trace);
  trace.Info("control support flags  : 0x%x %s", control.fdwControl,
             NamesOfFlags(kControlFlags, control.fdwControl).c_str());
  trace.Info("cMultipleItems         : %u", control.cMultipleItems);
  TraceText("short name             : %s", control.szShortName, trace);
  TraceText("full name              : %s", control.szName, trace);
  if (units == MIXERCONTROL_CT_UNITS_SIGNED) {
    trace.Info("min signed value       : %d", control.Bounds.dwMinimum);
    trace.Info("max signed value       : %d", control.Bounds.dwMaximum);
  } else if (units == MIXERCONTROL_CT_UNITS_UNSIGNED || units == MIXERCONTROL_CT_UNITS_BOOLEAN) {
    trace.Info("min unsigned value     : %u", control.Bounds.dwMinimum);
    trace.Info("max unsigned value     : %u", control.Bounds.dwMaximum);
  }
  if (type != MIXERCONTROL_CONTROLTYPE_CUSTOM) trace.Info("cSteps                 : %u", control.Metrics.cSteps);
  trace.Info(kDottedRule);
  TraceValues(mixer, control, units, trace);
  trace.Info(kDottedRule);
}

void TraceControls(const Mixer& mixer, const MIXERLINEW& line, const DeviceTrace& trace) {
  uint32_t index = 0;
  for (const MIXERCONTROLW& control : mixer.Controls(line)) {
    trace.Info(" >> Control ID %u:", index++);
    TraceControl(mixer, control, trace);
  }
}

}  // namespace

void TraceComponentType(DWORD type, const DeviceTrace& trace) {
  TraceNamed("component type         : 0x%x %s", kComponentTypes, type, trace);
}

void TraceMixer(UINT id, const DeviceTrace& trace) {
  const Mixer mixer(id, trace);
  const std::optional<MIXERCAPSW> caps = mixer.Caps();
  if (!caps) return;
  TraceCaps(id, *caps, trace);
  for (DWORD i = 0; i < caps->cDestinations; ++i) {
    const std::optional<MIXERLINEW> destination = mixer.Destination(i);
    if (!destination) continue;
    TraceDestination(*destination, trace);
    TraceControls(mixer, *destination, trace);
    for (DWORD j = 0; j < destination->cConnections; ++j) {
      const std::optional<MIXERLINEW> source = mixer.Source(*destination, j);
      if (!source) continue;
      TraceSource(*source, trace);
      TraceControls(mixer, *source, trace);
    }
  }
}

}  // namespace vozerididozirar
