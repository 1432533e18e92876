#include "device/wave/wave_selector.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "device/wave/flag_names.h"
#include "system/text.h"

namespace vozerididozirar {
namespace {

// DRV_QUERYFUNCTIONINSTANCEID and its size, which only the driver kit's headers declare.
constexpr UINT kQueryInstanceId = 0x811;
constexpr UINT kQueryInstanceIdSize = 0x812;

constexpr const char* kConversionFailed = "WideCharToMultiByte(CP_UTF8) failed with error code %d - %d";

constexpr NamedValue kSupportFlags[] = {{WAVECAPS_PITCH, "PITCH"},   {WAVECAPS_PLAYBACKRATE, "PLAYBACKRATE"},
                                        {WAVECAPS_VOLUME, "VOLUME"}, {WAVECAPS_LRVOLUME, "LRVOLUME"},
                                        {WAVECAPS_SYNC, "SYNC"},     {WAVECAPS_SAMPLEACCURATE, "SAMPLEACCURATE"}};

}  // namespace

int32_t WaveSelector::GetName(uint16_t index, char* name, char* id) const {
  if (index == kDefaultCommunicationIndex) index = 0;
  if (index >= Count() || name == nullptr) return -1;
  std::fill_n(name, kDeviceTextBytes, '\0');
  if (id != nullptr) std::fill_n(id, kDeviceTextBytes, '\0');

  WaveCaps caps;
  if (!errors_.Check(api_.get_caps(index, caps), "%sGetDevCapsW() failed (err=%d)")) return -1;
  CopyAsUtf8(caps.name, name, 1);
  if (id == nullptr) return 0;

  int conversion = 0;
  const std::wstring wide_id = ReadInstanceId(index, conversion).value_or(caps.name);
  CopyAsUtf8(wide_id, id, conversion);
  return 0;
}

// `conversion` tells the log how far this came: 2 no size, 3 no id, 4 done.
std::optional<std::wstring> WaveSelector::ReadInstanceId(UINT index, int& conversion) const {
  conversion = 2;
  size_t bytes = 0;
  if (!errors_.Check(kTraceDebugInfo, api_.message(index, kQueryInstanceIdSize, reinterpret_cast<DWORD_PTR>(&bytes), 0),
                     "%sMessage(DRV_QUERYFUNCTIONINSTANCEIDSIZE) failed (err=%d)")) {
    return std::nullopt;
  }
  conversion = 3;
  std::wstring id(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!errors_.Check(kTraceDebugInfo,
                     api_.message(index, kQueryInstanceId, reinterpret_cast<DWORD_PTR>(id.data()), bytes),
                     "%sMessage(DRV_QUERYFUNCTIONINSTANCEID) failed (err=%d)")) {
    return std::nullopt;
  }
  conversion = 4;
  return id;
}

void WaveSelector::CopyAsUtf8(const std::wstring& text, char* buffer, int conversion) const {
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer, kDeviceTextBytes, nullptr, nullptr) != 0) return;
  trace_.Error(kConversionFailed, GetLastError(), conversion);
  std::fill_n(buffer, kDeviceTextBytes, '\0');
}

void WaveSelector::Enumerate() {
  const UINT count = api_.count();
  trace_.Info(kDoubleRule);
  trace_.Info("#%s devices: %u", api_.direction, count);
  // A device is known by its index, and indexes shift when a device comes or goes: the map names the devices of
  // this listing, each under the index that it has now.
  std::set<std::wstring> listed;
  for (UINT index = 0; index < count; ++index) {
    WaveCaps caps;
    if (!errors_.Check(api_.get_caps(index, caps), "%sGetDevCaps() failed (err=%d)")) continue;
    const std::wstring id = std::to_wstring(index);
    map_.Erase(id);
    map_.Insert(id, caps.name);
    listed.insert(id);
    TraceCaps(index, caps);
  }
  for (const auto& [id, name] : map_.Snapshot()) {
    if (!listed.contains(id)) map_.Erase(id);
  }
}

void WaveSelector::TraceCaps(UINT index, const WaveCaps& caps) const {
  trace_.Info("Device ID %u:", index);
  trace_.Info("manufacturer ID      : %u", caps.manufacturer);
  trace_.Info("product ID           : %u", caps.product);
  trace_.Info("version of driver    : %u.%u", HIBYTE(caps.driver_version), LOBYTE(caps.driver_version));
  trace_.Info("product name         : %s", WideToUtf8(caps.name).c_str());
  trace_.Info("dwFormats            : 0x%x", caps.formats);
  const auto trace_format = [&](DWORD format, const char* supported, const char* missing) {
    const bool has = (caps.formats & format) != 0;
    trace_.Emit(has ? kTraceDebugInfo : kTraceWarning, has ? supported : missing);
  };
  trace_format(WAVE_FORMAT_48S16, "  48kHz,stereo,16bit : SUPPORTED", " 48kHz,stereo,16bit  : *NOT* SUPPORTED");
  trace_format(WAVE_FORMAT_48M16, "  48kHz,mono,16bit   : SUPPORTED", " 48kHz,mono,16bit    : *NOT* SUPPORTED");
  trace_.Info("wChannels            : %u", caps.channels);
  if (caps.support) {
    trace_.Info("support flags        : 0x%x %s", *caps.support, NamesOfFlags(kSupportFlags, *caps.support).c_str());
  }
}

int32_t WaveSelector::Select(const WaveSelection& selection) {
  if (const auto* index = std::get_if<uint16_t>(&selection)) {
    const UINT count = api_.count();
    trace_.Info("number of availiable waveform-audio %s devices is %u", api_.direction, count);
    if (*index >= count) return trace_.Fail("device index is out of range [0,%u]", count - 1);
  }
  selection_ = selection;
  specified_ = true;
  return 0;
}

int32_t WaveSelector::SelectById(const wchar_t* id, const char* caller) {
  if (id == nullptr) return -1;
  std::array<char, 32> text{};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, id, -1, text.data(), text.size(), nullptr, nullptr);
  if (bytes == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return trace_.Fail(kConversionFailed, error, 1);
    trace_.Warning("WideCharToMultiByte(CP_UTF8) need to realloc buffer");
    return -1;
  }

  uint16_t index = 0;
  const char* const end = text.data() + bytes - 1;
  const std::from_chars_result read = std::from_chars(text.data(), end, index);
  if (read.ec != std::errc() || read.ptr != end) return trace_.Fail("%s : the id is not a device index", caller);
  trace_.Info("%s :  %u", caller, index);
  return Select(index);
}

}  // namespace vozerididozirar
