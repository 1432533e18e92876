#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "device/audio_device_types.h"
#include "device/device_trace.h"

namespace vozerididozirar {

// Both directions run at this rate, in 16 bits and blocks of 10 ms.
inline constexpr uint32_t kWaveRateHz = 48000;
inline constexpr int32_t kWaveFramesPerMs = kWaveRateHz / 1000;
inline constexpr int32_t kWaveBlockMs = 10;
inline constexpr uint32_t kWaveBlockFrames = kWaveBlockMs * kWaveFramesPerMs;

/// How a wave device is asked for: by role or by index.
using WaveSelection = std::variant<DefaultDeviceRole, uint16_t>;

struct WaveCaps {
  WORD manufacturer = 0;
  WORD product = 0;
  UINT driver_version = 0;
  std::wstring name;
  DWORD formats = 0;
  WORD channels = 0;
  std::optional<DWORD> support;  ///< Outputs only.
};

/// The calls that the wave API has once for output and once for input, with one type of handle.
struct WaveApi {
  const char* prefix;     ///< "waveOut" or "waveIn".
  const char* direction;  ///< "output" or "input".
  UINT (*count)();
  MMRESULT (*get_caps)(UINT_PTR index_or_handle, WaveCaps& caps);
  MMRESULT (*message)(UINT_PTR index, UINT message, DWORD_PTR first, DWORD_PTR second);
  MMRESULT (*get_error_text)(MMRESULT result, wchar_t* text, UINT capacity);
  /// `handle` is left null by a query.
  MMRESULT (*open)(HANDLE& handle, UINT index, const WAVEFORMATEX& format, DWORD flags);
  MMRESULT (*get_id)(HANDLE handle, UINT* index);
  MMRESULT (*get_position)(HANDLE handle, MMTIME* time);
  MMRESULT (*prepare)(HANDLE handle, WAVEHDR* header);
  MMRESULT (*queue)(HANDLE handle, WAVEHDR* header);
  MMRESULT (*unprepare)(HANDLE handle, WAVEHDR* header);
  MMRESULT (*reset)(HANDLE handle);
  MMRESULT (*close)(HANDLE handle);
};

extern const WaveApi kWaveOut;
extern const WaveApi kWaveIn;

/// Owns the handle of one wave device, and traces the failures of calls to it.
class WavePort {
 public:
  WavePort(const WaveApi& api, DeviceTrace trace) : api_(api), trace_(trace) {}
  WavePort(const WavePort&) = delete;
  WavePort& operator=(const WavePort&) = delete;
  ~WavePort() { Close(); }

  /// Closes what was open. A failure is the caller's to trace. With `query_first`, the format is asked about first.
  MMRESULT Open(const WaveSelection& selection, uint16_t channels, bool query_first);
  void Close();

  const WaveApi& api() const { return api_; }
  HANDLE handle() const { return handle_; }
  /// In frames; the counter's width is the driver's choice.
  MMRESULT ReadPosition(uint32_t& frames) const;
  /// The same with the usual warning. `frames` is kept on failure.
  void UpdatePosition(uint32_t& frames) const { Check(ReadPosition(frames), "%sGetPosition() failed (err=%d)"); }

  /// True for success. Otherwise traces `format` with the API's prefix, `args` and the result, and then the details.
  bool Check(TraceLevel level, MMRESULT result, const char* format, auto... args) const {
    if (result == MMSYSERR_NOERROR) return true;
    trace_.Emit(level, format, api_.prefix, args..., result);
    TraceDetails(result);
    return false;
  }
  bool Check(MMRESULT result, const char* format, auto... args) const {
    return Check(kTraceWarning, result, format, args...);
  }

 private:
  void TraceDetails(MMRESULT result) const;

  const WaveApi& api_;
  const DeviceTrace trace_;
  HANDLE handle_ = nullptr;
};

}  // namespace vozerididozirar
