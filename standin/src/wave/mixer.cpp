/*
 * Answers the Windows mixer calls from the mixers described in Drivers(). Calls that concern one
 * mixer go through WithMixer, which checks the index and builds a fresh Tree that numbers the
 * mixer's lines and controls. Since ids are places in that Tree, they stay the same from call to
 * call only while the mixer's description keeps its shape. Control values are read and written in
 * place through WithValues. Except in mixerGetID, an HMIXEROBJ is taken as a mixer's index, not as
 * a handle from mixerOpen.
 */
#include <algorithm>
#include <utility>

#include "wave/wave.h"

using namespace standin;
using namespace standin::wave;

namespace {

// A line's id is its place in the mixer's lines, and a control's id its place in the mixer's controls.
struct Tree {
  explicit Tree(std::vector<MixerLine>& roots) : destinations(roots) {
    for (MixerLine& destination : destinations) {
      lines.push_back(&destination);
      for (MixerLine& source : destination.sources) lines.push_back(&source);
    }
    for (MixerLine* line : lines) {
      for (MixerControl& control : line->controls) controls.push_back(&control);
    }
  }

  MIXERCONTROLW Describe(const MixerControl& control) const {
    MIXERCONTROLW record{};
    // Searches by address, so `control` must be the mixer's own object and not a copy.
    record.dwControlID = static_cast<DWORD>(std::ranges::find(controls, &control) - controls.begin());
    record.dwControlType = control.type;
    // A control with a single value reports 0 items, and WithValues expects the same 0 back from
    // the client.
    record.cMultipleItems = control.values.size() > 1 ? static_cast<DWORD>(control.values.size()) : 0;
    CopyName(control.name, record.szName);
    record.Bounds = {0, 65535};
    record.Metrics = {192};
    return record;
  }

  std::vector<MixerLine>& destinations;
  std::vector<MixerLine*> lines;
  std::vector<MixerControl*> controls;
};

// The index is checked before it is used, and the Tree lives just as long as `use` runs. `use`
// must not keep references to it.
MMRESULT WithMixer(const char* name, UINT_PTR id, const auto& use) {
  return Call(name,
              [&] { return id < Drivers().mixers.size() ? use(Tree(Drivers().mixers[id])) : MMSYSERR_BADDEVICEID; });
}

MMRESULT WithValues(const char* name, HMIXEROBJ object, const MIXERCONTROLDETAILS& details, const auto& use) {
  return WithMixer(name, reinterpret_cast<UINT_PTR>(object), [&](const Tree& tree) {
    if (details.dwControlID >= tree.controls.size()) return MIXERR_INVALCONTROL;
    MixerControl& control = *tree.controls[details.dwControlID];
    // The details must describe the control exactly: one channel, one DWORD for each item, and the
    // item count that Describe reports. A control with three values needs `cMultipleItems` of 3
    // and room for three DWORDs at `paDetails`. Nothing is copied unless all of this holds.
    if (details.cbStruct != sizeof(details) || details.cChannels != 1 || details.cbDetails != sizeof(DWORD) ||
        details.cMultipleItems != tree.Describe(control).cMultipleItems) {
      return MMSYSERR_INVALPARAM;
    }
    use(control.values, static_cast<DWORD*>(details.paDetails));
    return MMSYSERR_NOERROR;
  });
}

}  // namespace

ScopedWaveDrivers::ScopedWaveDrivers(WaveDrivers drivers) {
  const kernel::Lock lock;
  Drivers() = std::move(drivers);
}

ScopedWaveDrivers::~ScopedWaveDrivers() {
  const kernel::Lock lock;
  // Leaves no drivers set up rather than the ones before, so these scopes can't be nested.
  Drivers() = {};
}

DWORD ScopedWaveDrivers::Value(const std::wstring& control_name) const {
  const kernel::Lock lock;
  for (auto& mixer : Drivers().mixers) {
    // Mixers are searched in order and the first control of that name wins. Of a control with
    // several values only the first is returned.
    const Tree tree(mixer);
    const auto found = std::ranges::find(tree.controls, control_name, &MixerControl::name);
    if (found != tree.controls.end()) return (*found)->values.front();
  }
  kernel::Misuse("no mixer has a control of that name");
}

UINT mixerGetNumDevs() {
  const kernel::Lock lock;
  return static_cast<UINT>(Drivers().mixers.size());
}

MMRESULT mixerGetDevCapsW(UINT_PTR id, MIXERCAPSW* caps, UINT /*size*/) {
  return WithMixer("mixerGetDevCapsW", id, [&](const Tree& tree) {
    // Counts destinations alone; sources are found through mixerGetLineInfoW.
    return Give(caps, MIXERCAPSW{1, 1, 0x100, L"Mixer", 0, static_cast<DWORD>(tree.destinations.size())});
  });
}

MMRESULT mixerGetID(HMIXEROBJ object, UINT* id, DWORD /*flags*/) {
  return Call("mixerGetID", [&] {
    // Here `object` is an open wave device's handle. Mixers pair with wave devices by index, so
    // the device with index 1 belongs to mixer 1, and a device without a counterpart has no
    // driver.
    const std::optional<UINT> index = IndexOfOpenDevice(object);
    if (!index) return MMSYSERR_INVALHANDLE;
    return *index < Drivers().mixers.size() ? Give(id, *index) : MMSYSERR_NODRIVER;
  });
}

MMRESULT mixerOpen(HMIXER* handle, UINT id, DWORD_PTR, DWORD_PTR, DWORD /*flags*/) {
  return WithMixer("mixerOpen", id, [&](const Tree&) {
    // The handle only shows that a mixer is open and does not record which. The caller owns it
    // until mixerClose deletes it.
    return Give(handle, reinterpret_cast<HMIXER>(new kernel::LiveObject("mixer")));
  });
}

MMRESULT mixerClose(HMIXER handle) {
  const kernel::Lock lock;
  delete reinterpret_cast<kernel::LiveObject*>(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ object, MIXERLINEW* record, DWORD flags) {
  return WithMixer("mixerGetLineInfoW", reinterpret_cast<UINT_PTR>(object), [&](const Tree& tree) {
    if (record->cbStruct != sizeof(*record)) return MMSYSERR_INVALPARAM;
    if (record->dwDestination >= tree.destinations.size()) return MIXERR_INVALLINE;
    const MixerLine* line = &tree.destinations[record->dwDestination];
    // Any other flags ask for the destination itself. A source is named by its destination and its
    // place there, so `dwDestination` is needed in both cases.
    const bool is_source = flags == MIXER_GETLINEINFOF_SOURCE;
    if (is_source && record->dwSource >= line->sources.size()) return MIXERR_INVALLINE;
    if (is_source) line = &line->sources[record->dwSource];

    // The id can be passed on to mixerGetLineControlsW as `dwLineID`.
    record->dwLineID = static_cast<DWORD>(std::ranges::find(tree.lines, line) - tree.lines.begin());
    record->fdwLine = line->flags | (is_source ? MIXERLINE_LINEF_SOURCE : 0);
    record->dwComponentType = line->component;
    record->cChannels = 2;
    record->cConnections = static_cast<DWORD>(line->sources.size());
    record->cControls = static_cast<DWORD>(line->controls.size());
    return MMSYSERR_NOERROR;
  });
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ object, MIXERLINECONTROLSW* request, DWORD flags) {
  return WithMixer("mixerGetLineControlsW", reinterpret_cast<UINT_PTR>(object), [&](const Tree& tree) {
    if (request->cbStruct != sizeof(*request) || request->cbmxctrl != sizeof(MIXERCONTROLW)) return MMSYSERR_INVALPARAM;
    // With this flag the control's id alone decides and the line's id is ignored. Other flags list
    // all controls of one line.
    if (flags == MIXER_GETLINECONTROLSF_ONEBYID) {
      if (request->dwControlID >= tree.controls.size()) return MIXERR_INVALCONTROL;
      return Give(request->pamxctrl, tree.Describe(*tree.controls[request->dwControlID]));
    }
    if (request->dwLineID >= tree.lines.size()) return MIXERR_INVALLINE;
    const std::vector<MixerControl>& controls = tree.lines[request->dwLineID]->controls;
    // The client must ask for exactly as many controls as mixerGetLineInfoW reported, since that
    // many records are written to `pamxctrl`.
    if (controls.empty() || request->cControls != controls.size()) return MMSYSERR_INVALPARAM;
    std::ranges::transform(controls, request->pamxctrl, [&](const MixerControl& one) { return tree.Describe(one); });
    return MMSYSERR_NOERROR;
  });
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD /*flags*/) {
  return WithValues("mixerGetControlDetailsW", object, *details,
                    [](const std::vector<DWORD>& values, DWORD* given) { std::ranges::copy(values, given); });
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD /*flags*/) {
  return WithValues("mixerSetControlDetails", object, *details, [](std::vector<DWORD>& values, const DWORD* given) {
    // Copies as many values as the control already has, so its item count never changes.
    std::copy_n(given, values.size(), values.begin());
  });
}
