#include "device/wave/wave_port.h"

#include <array>
#include <type_traits>
#include <utility>

#include "system/text.h"

namespace vozerididozirar {
namespace {

constexpr UINT kHeaderSize = sizeof(WAVEHDR);
// WAVE_MAPPED_DEFAULT_COMMUNICATION_DEVICE, which headers declare only for Windows 7 and later.
constexpr DWORD kCommunicationDeviceFlag = 0x10;

HWAVEOUT Out(HANDLE handle) { return static_cast<HWAVEOUT>(handle); }
HWAVEIN In(HANDLE handle) { return static_cast<HWAVEIN>(handle); }

template <typename Record>
MMRESULT GetCaps(const auto& get, UINT_PTR device, WaveCaps& caps) {
  Record record{};
  const MMRESULT result = get(device, &record, sizeof(record));
  caps = {record.wMid, record.wPid, record.vDriverVersion, record.szPname, record.dwFormats, record.wChannels, {}};
  if constexpr (std::is_same_v<Record, WAVEOUTCAPSW>) caps.support = record.dwSupport;
  return result;
}

template <typename Handle>
MMRESULT OpenDevice(const auto& open, HANDLE& handle, UINT index, const WAVEFORMATEX& format, DWORD flags) {
  Handle opened = nullptr;
  const MMRESULT result = open((flags & WAVE_FORMAT_QUERY) != 0 ? nullptr : &opened, index, &format, 0, 0, flags);
  handle = result == MMSYSERR_NOERROR ? opened : nullptr;
  return result;
}

WAVEFORMATEX PcmFormat(uint16_t channels) {
  const auto frame_bytes = static_cast<WORD>(channels * sizeof(int16_t));
  return {WAVE_FORMAT_PCM, channels, kWaveRateHz, kWaveRateHz * frame_bytes, frame_bytes, 16, 0};
}

}  // namespace

const WaveApi kWaveOut = {
    .prefix = "waveOut",
    .direction = "output",
    .count = [] { return waveOutGetNumDevs(); },
    .get_caps = [](UINT_PTR device, WaveCaps& caps) { return GetCaps<WAVEOUTCAPSW>(waveOutGetDevCapsW, device, caps); },
    .message =
        [](UINT_PTR index, UINT message, DWORD_PTR first, DWORD_PTR second) {
          return waveOutMessage(reinterpret_cast<HWAVEOUT>(index), message, first, second);
        },
    .get_error_text = [](MMRESULT result, wchar_t* text,
                         UINT size) { return waveOutGetErrorTextW(result, text, size); },
    .open = [](HANDLE& handle, UINT index, const WAVEFORMATEX& format,
               DWORD flags) { return OpenDevice<HWAVEOUT>(waveOutOpen, handle, index, format, flags); },
    .get_id = [](HANDLE handle, UINT* index) { return waveOutGetID(Out(handle), index); },
    .get_position = [](HANDLE handle, MMTIME* time) { return waveOutGetPosition(Out(handle), time, sizeof(*time)); },
    .prepare = [](HANDLE handle, WAVEHDR* header) { return waveOutPrepareHeader(Out(handle), header, kHeaderSize); },
    .queue = [](HANDLE handle, WAVEHDR* header) { return waveOutWrite(Out(handle), header, kHeaderSize); },
    .unprepare = [](HANDLE handle,
                    WAVEHDR* header) { return waveOutUnprepareHeader(Out(handle), header, kHeaderSize); },
    .reset = [](HANDLE handle) { return waveOutReset(Out(handle)); },
    .close = [](HANDLE handle) { return waveOutClose(Out(handle)); },
};

const WaveApi kWaveIn = {
    .prefix = "waveIn",
    .direction = "input",
    .count = [] { return waveInGetNumDevs(); },
    .get_caps = [](UINT_PTR device, WaveCaps& caps) { return GetCaps<WAVEINCAPSW>(waveInGetDevCapsW, device, caps); },
    .message = [](UINT_PTR index, UINT message, DWORD_PTR first,
                  DWORD_PTR second) { return waveInMessage(reinterpret_cast<HWAVEIN>(index), message, first, second); },
    .get_error_text = [](MMRESULT result, wchar_t* text, UINT size) { return waveInGetErrorTextW(result, text, size); },
    .open = [](HANDLE& handle, UINT index, const WAVEFORMATEX& format,
               DWORD flags) { return OpenDevice<HWAVEIN>(waveInOpen, handle, index, format, flags); },
    .get_id = [](HANDLE handle, UINT* index) { return waveInGetID(In(handle), index); },
    .get_position = [](HANDLE handle, MMTIME* time) { return waveInGetPosition(In(handle), time, sizeof(*time)); },
    .prepare = [](HANDLE handle, WAVEHDR* header) { return waveInPrepareHeader(In(handle), header, kHeaderSize); },
    .queue = [](HANDLE handle, WAVEHDR* header) { return waveInAddBuffer(In(handle), header, kHeaderSize); },
    .unprepare = [](HANDLE handle, WAVEHDR* header) { return waveInUnprepareHeader(In(handle), header, kHeaderSize); },
    .reset = [](HANDLE handle) { return waveInReset(In(handle)); },
    .close = [](HANDLE handle) { return waveInClose(In(handle)); },
};

MMRESULT WavePort::Open(const WaveSelection& selection, uint16_t channels, bool query_first) {
  Close();
  const WAVEFORMATEX format = PcmFormat(channels);
  const auto open = [&](UINT index, DWORD flags) { return api_.open(handle_, index, format, CALLBACK_NULL | flags); };

  if (selection == WaveSelection(kDefaultCommunicationDevice)) {
    const bool exists = open(WAVE_MAPPER, kCommunicationDeviceFlag | WAVE_FORMAT_QUERY) == MMSYSERR_NOERROR;
    trace_.Info(exists ? "opening default communication device"
                       : "unable to open default communication device => using default instead");
    return open(WAVE_MAPPER, exists ? kCommunicationDeviceFlag : 0);
  }

  const auto* chosen = std::get_if<uint16_t>(&selection);
  const UINT index = chosen != nullptr ? *chosen : WAVE_MAPPER;
  const MMRESULT answer = query_first ? open(index, WAVE_FORMAT_QUERY) : MMSYSERR_NOERROR;
  if (answer != MMSYSERR_NOERROR) return answer;
  if (chosen == nullptr) {
    trace_.Info("opening default %s device", api_.direction);
  } else if (query_first) {
    trace_.Info("opening %s device corresponding to device ID %u", api_.direction, index);
  }
  return open(index, 0);
}

void WavePort::Close() {
  if (handle_ != nullptr) Check(api_.close(std::exchange(handle_, nullptr)), "%sClose() failed (err=%d)");
}

MMRESULT WavePort::ReadPosition(uint32_t& frames) const {
  MMTIME time{};
  time.wType = TIME_SAMPLES;
  const MMRESULT result = api_.get_position(handle_, &time);
  if (result == MMSYSERR_NOERROR) frames = time.u.sample;
  return result;
}

void WavePort::TraceDetails(MMRESULT result) const {
  std::array<wchar_t, MAXERRORLENGTH> text{};
  api_.get_error_text(result, text.data(), MAXERRORLENGTH);
  trace_.Info("Error details: %s", WideToUtf8(text.data()).c_str());
}

}  // namespace vozerididozirar
