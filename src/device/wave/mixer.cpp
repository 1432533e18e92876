#include "device/wave/mixer.h"

#include <algorithm>

namespace vozerididozirar {
namespace {

// Boolean, signed and unsigned values all take four bytes.
MIXERCONTROLDETAILS UniformDetails(DWORD control_id, DWORD items, DWORD* values) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = control_id;
  details.cChannels = 1;
  details.cMultipleItems = items;
  details.cbDetails = sizeof(DWORD);
  details.paDetails = values;
  return details;
}

}  // namespace

bool Mixer::Check(MMRESULT result, const char* format) const {
  if (result != MMSYSERR_NOERROR) trace_.Warning(format, result);
  return result == MMSYSERR_NOERROR;
}

std::optional<MIXERCAPSW> Mixer::Caps() const {
  MIXERCAPSW caps{};
  if (!Check(mixerGetDevCapsW(id_, &caps, sizeof(caps)), "mixerGetDevCaps() failed (err=%d)")) return std::nullopt;
  if (caps.cDestinations == 0) trace_.Error("invalid number of mixer destinations");
  return caps;
}

std::optional<MIXERLINEW> Mixer::Destination(DWORD index) const {
  return Line(index, 0, MIXER_GETLINEINFOF_DESTINATION,
              "mixerGetLineInfo(MIXER_GETLINEINFOF_DESTINATION) failed (err=%d)");
}

std::optional<MIXERLINEW> Mixer::Source(const MIXERLINEW& destination, DWORD index) const {
  return Line(destination.dwDestination, index, MIXER_GETLINEINFOF_SOURCE,
              "mixerGetLineInfo(MIXER_GETLINEINFOF_SOURCE) failed (err=%d)");
}

std::optional<MIXERLINEW> Mixer::Line(DWORD destination, DWORD source, DWORD query, const char* failure) const {
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwDestination = destination;
  line.dwSource = source;
  if (!Check(mixerGetLineInfoW(object(), &line, MIXER_OBJECTF_MIXER | query), failure)) return std::nullopt;
  return line;
}

std::vector<MIXERCONTROLW> Mixer::Controls(const MIXERLINEW& line) const {
  if (line.cControls == 0) return {};
  MIXERLINECONTROLSW request{};
  request.dwLineID = line.dwLineID;
  request.cControls = line.cControls;
  return Controls(request, MIXER_GETLINECONTROLSF_ALL,
                  "mixerGetLineControls(MIXER_GETLINECONTROLSF_ALL) failed  (err=%d)");
}

std::optional<MIXERCONTROLW> Mixer::Control(DWORD control_id) const {
  MIXERLINECONTROLSW request{};
  request.dwControlID = control_id;
  request.cControls = 1;
  const std::vector<MIXERCONTROLW> controls = Controls(
      request, MIXER_GETLINECONTROLSF_ONEBYID, "mixerGetLineControls(MIXER_GETLINECONTROLSF_ONEBYID) failed (err=%d)");
  return controls.empty() ? std::nullopt : std::optional(controls.front());
}

std::vector<MIXERCONTROLW> Mixer::Controls(MIXERLINECONTROLSW request, DWORD query, const char* failure) const {
  std::vector<MIXERCONTROLW> controls(request.cControls);
  request.cbStruct = sizeof(request);
  request.cbmxctrl = sizeof(MIXERCONTROLW);
  request.pamxctrl = controls.data();
  if (!Check(mixerGetLineControlsW(object(), &request, MIXER_OBJECTF_MIXER | query), failure)) controls.clear();
  return controls;
}

std::vector<DWORD> Mixer::Values(DWORD control_id, DWORD items) const {
  std::vector<DWORD> values(std::max<DWORD>(items, 1));
  MIXERCONTROLDETAILS details = UniformDetails(control_id, items, values.data());
  if (!Check(mixerGetControlDetailsW(object(), &details, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE),
             "mixerGetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)")) {
    values.clear();
  }
  return values;
}

bool Mixer::SetValue(DWORD control_id, DWORD value) const {
  MIXERCONTROLDETAILS details = UniformDetails(control_id, 0, &value);
  return Check(mixerSetControlDetails(object(), &details, MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE),
               "mixerSetControlDetails(MIXER_GETCONTROLDETAILSF_VALUE) failed (err=%d)");
}

}  // namespace vozerididozirar
