#include "device/wave/audio_mixer_manager.h"

#include <algorithm>
#include <utility>

#include "system/text.h"

namespace vozerididozirar {

struct AudioMixerManager::Kind {
  const WaveApi& api;
  uint16_t channels;
  DWORD handle_flag;
  decltype(&FindSpeakerControls) find_controls;
  // For the log.
  const char* handle_flag_name;
  const char* noun;
  const char* title;
};

const AudioMixerManager::Kind AudioMixerManager::kSpeakers = {
    kWaveOut, 2, MIXER_OBJECTF_HWAVEOUT, &FindSpeakerControls, "MIXER_OBJECTF_HWAVEOUT", "speaker", "Speaker"};
const AudioMixerManager::Kind AudioMixerManager::kMicrophones = {
    kWaveIn, 1, MIXER_OBJECTF_HWAVEIN, &FindMicrophoneControls, "MIXER_OBJECTF_HWAVEIN", "microphone", "Microphone"};

AudioMixerManager::AudioMixerManager(int32_t id) : trace_(id) {}

int32_t AudioMixerManager::EnumerateAll() const {
  trace_.Info("vozerididozirar::AudioMixerManager::EnumerateAll");
  const UINT count = mixerGetNumDevs();
  trace_.Info("#mixer devices: %u", count);
  for (UINT id = 0; id < count; ++id) TraceMixer(id, trace_);
  return 0;
}

int32_t AudioMixerManager::Scan(Side& side) {
  trace_.Info("vozerididozirar::AudioMixerManager::Enumerate%ss", side.kind.title);
  const UINT count = mixerGetNumDevs();
  if (count > kMaxMixers) return -1;
  trace_.Info("#mixer devices: %u", count);

  const CriticalSectionGuard guard(*lock_);
  side.lines = {};
  for (UINT id = 0; id < count; ++id) side.lines[id] = FindLine(side.kind, id);
  if (std::ranges::any_of(side.lines, [](const auto& line) { return line.has_value(); })) return 0;
  trace_.Warning("failed to locate any valid %s line", side.kind.noun);
  return -1;
}

std::optional<LineControls> AudioMixerManager::FindLine(const Kind& kind, UINT mixer_id) const {
  const Mixer mixer(mixer_id, trace_);
  const std::optional<MIXERCAPSW> caps = mixer.Caps();
  if (!caps) return std::nullopt;
  trace_.Info("[mixerID=%d] %s: ", mixer_id, WideToUtf8(caps->szPname).c_str());
  for (DWORD i = 0; i < caps->cDestinations; ++i) {
    const std::optional<MIXERLINEW> destination = mixer.Destination(i);
    if (!destination) continue;
    if (const auto controls = kind.find_controls(mixer, *destination, trace_)) return controls;
  }
  trace_.Info("unable to find a valid %s destination line", kind.noun);
  return std::nullopt;
}

int32_t AudioMixerManager::Open(Side& side, const WaveSelection& device) {
  const Kind& kind = side.kind;
  if (const auto* index = std::get_if<uint16_t>(&device)) {
    trace_.Info("AudioMixerManager::Open%s(index=%d)", kind.title, *index);
  } else {
    trace_.Info("AudioMixerManager::Open%s(%s)", kind.title,
                device == WaveSelection(kDefaultDevice) ? "kDefaultDevice" : "kDefaultCommunicationDevice");
  }

  const CriticalSectionGuard guard(*lock_);
  CloseHandleOf(side);
  const UINT id = FindMixerOf(kind, device);
  if (id >= kMaxMixers || !side.lines[id]) {
    trace_.Warning("it is not possible to control the %s volume for this mixer device", kind.noun);
    return -1;
  }
  HMIXER handle = nullptr;
  if (const MMRESULT result = mixerOpen(&handle, id, 0, 0, MIXER_OBJECTF_MIXER); result != MMSYSERR_NOERROR) {
    trace_.Warning("mixerOpen() failed (err=%d)", result);
    return -1;
  }
  side.handle = handle;
  side.mixer_id = id;
  trace_.Info("the %s mixer device is now open (0x%x)", kind.api.direction,
              static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(handle)));
  return 0;
}

// Only an open wave device can be asked for its mixer. Without an answer, the first mixer is the best guess.
UINT AudioMixerManager::FindMixerOf(const Kind& kind, const WaveSelection& device) const {
  WavePort port(kind.api, trace_);
  const MMRESULT opened = port.Open(device, kind.channels, /*query_first=*/false);
  if (const auto* index = std::get_if<uint16_t>(&device)) {
    port.Check(opened, "%sOpen(deviceID=%u) failed (err=%d)", *index);
  } else {
    port.Check(opened, "%sOpen() failed (err=%d)");
  }

  UINT id = 0;
  const MMRESULT result = mixerGetID(static_cast<HMIXEROBJ>(port.handle()), &id, kind.handle_flag);
  if (result != MMSYSERR_NOERROR) {
    trace_.Warning("mixerGetID(%s) failed (err=%d)", kind.handle_flag_name, result);
    id = 0;
  }
  trace_.Info("specified %s device <=> mixer ID %u", kind.api.direction, id);
  return id;
}

void AudioMixerManager::CloseHandleOf(Side& side) {
  if (side.handle != nullptr) mixerClose(std::exchange(side.handle, nullptr));
}

int32_t AudioMixerManager::Close() {
  trace_.Info("vozerididozirar::AudioMixerManager::Close");
  const CriticalSectionGuard guard(*lock_);
  CloseHandleOf(speaker_);
  CloseHandleOf(microphone_);
  return 0;
}

int32_t AudioMixerManager::CloseAndForget(Side& side) {
  trace_.Info("vozerididozirar::AudioMixerManager::Close%s", side.kind.title);
  const CriticalSectionGuard guard(*lock_);
  if (side.handle == nullptr) return -1;
  side.lines[side.mixer_id].reset();
  CloseHandleOf(side);
  return 0;
}

bool AudioMixerManager::IsOpen(const Side& side) const {
  const CriticalSectionGuard guard(*lock_);
  return side.handle != nullptr;
}

std::optional<LineControls> AudioMixerManager::OpenLine(const Side& side) const {
  if (side.handle != nullptr) return side.lines[side.mixer_id].value_or(LineControls());
  trace_.Warning("no avaliable %s mixer exists", side.kind.api.direction);
  return std::nullopt;
}

std::optional<DWORD> AudioMixerManager::FindControl(const Side& side, Control control) const {
  const std::optional<LineControls> line = OpenLine(side);
  if (!line) return std::nullopt;
  const std::optional<DWORD> id = (*line).*control;
  if (id) return id;
  if (control == kVolume) trace_.Warning("no volume control exists for this %s line", side.kind.noun);
  if (control == kMute) trace_.Warning("it is not possible to mute this %s line", side.kind.noun);
  if (control == kBoost) trace_.Warning("no boost control exists for this wave-in line");
  return std::nullopt;
}

int32_t AudioMixerManager::Has(const Side& side, Control control, bool* available) const {
  const CriticalSectionGuard guard(*lock_);
  const std::optional<LineControls> line = OpenLine(side);
  if (line) *available = ((*line).*control).has_value();
  return line ? 0 : -1;
}

int32_t AudioMixerManager::SetSpeakerVolume(uint32_t volume) {
  trace_.Info("AudioMixerManager::SetSpeakerVolume(volume=%u)", volume);
  return WriteVolume(speaker_, volume);
}

int32_t AudioMixerManager::WriteVolume(const Side& side, uint32_t volume) const {
  const CriticalSectionGuard guard(*lock_);
  const std::optional<DWORD> id = FindControl(side, kVolume);
  return id && SetUnsignedControlValue(side.mixer_id, *id, volume) ? 0 : -1;
}

int32_t AudioMixerManager::WriteSwitch(const Side& side, Control control, bool on, const char* caller) const {
  trace_.Info("AudioMixerManager::%s(enable=%u)", caller, on);
  const CriticalSectionGuard guard(*lock_);
  const std::optional<DWORD> id = FindControl(side, control);
  return id && SetBooleanControlValue(side.mixer_id, *id, on) ? 0 : -1;
}

bool AudioMixerManager::SetBooleanControlValue(UINT mixer_id, DWORD control_id, bool value) const {
  trace_.Info("AudioMixerManager::SetBooleanControlValue(mixId=%u, dwControlID=%d, value=%d)", mixer_id, control_id,
              value);
  return Mixer(mixer_id, trace_).SetValue(control_id, value ? 1 : 0);
}

bool AudioMixerManager::SetUnsignedControlValue(UINT mixer_id, DWORD control_id, DWORD value) const {
  trace_.Info("AudioMixerManager::SetUnsignedControlValue(mixId=%u, dwControlID=%d, value=%d)", mixer_id, control_id,
              value);
  return Mixer(mixer_id, trace_).SetValue(control_id, value);
}

std::optional<DWORD> AudioMixerManager::ReadValue(const Side& side, Control control) const {
  const CriticalSectionGuard guard(*lock_);
  const std::optional<DWORD> id = FindControl(side, control);
  if (!id) return std::nullopt;
  const std::vector<DWORD> values = Mixer(side.mixer_id, trace_).Values(*id);
  return values.empty() ? std::nullopt : std::optional(values.front());
}

std::optional<AudioMixerManager::VolumeRange> AudioMixerManager::ReadVolumeRange(const Side& side) const {
  const CriticalSectionGuard guard(*lock_);
  const std::optional<DWORD> id = FindControl(side, kVolume);
  const std::optional<MIXERCONTROLW> control = id ? Mixer(side.mixer_id, trace_).Control(*id) : std::nullopt;
  if (!control) return std::nullopt;
  return VolumeRange{control->Bounds.dwMinimum, control->Bounds.dwMaximum,
                     static_cast<uint16_t>(control->Metrics.cSteps)};
}

}  // namespace vozerididozirar
