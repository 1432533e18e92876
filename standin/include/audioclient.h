// Core Audio: shared-mode streams.
#pragma once

#include <mmreg.h>
#include <objbase.h>

using REFERENCE_TIME = LONGLONG;  // In units of 100 ns.

enum AUDCLNT_SHAREMODE { AUDCLNT_SHAREMODE_SHARED };

inline constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x20000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x40000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_NOPERSIST = 0x80000;

inline constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 1;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 2;

inline constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = 0x08890001;
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = standin::Failure(0x88890001);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = standin::Failure(0x88890002);
inline constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = standin::Failure(0x88890003);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = standin::Failure(0x88890004);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED = standin::Failure(0x88890005);
inline constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = standin::Failure(0x88890006);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = standin::Failure(0x88890007);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = standin::Failure(0x88890008);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE = standin::Failure(0x88890009);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED = standin::Failure(0x88890011);
inline constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = standin::Failure(0x88890014);

struct IAudioClient : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioClient");

  virtual HRESULT Initialize(AUDCLNT_SHAREMODE mode, DWORD flags, REFERENCE_TIME buffer_duration, REFERENCE_TIME period,
                             const WAVEFORMATEX* format, const GUID* session) = 0;
  virtual HRESULT GetBufferSize(UINT32* frames) = 0;
  virtual HRESULT GetStreamLatency(REFERENCE_TIME* latency) = 0;
  virtual HRESULT GetCurrentPadding(UINT32* frames) = 0;
  virtual HRESULT IsFormatSupported(AUDCLNT_SHAREMODE mode, const WAVEFORMATEX* format, WAVEFORMATEX** closest) = 0;
  virtual HRESULT GetMixFormat(WAVEFORMATEX** format) = 0;
  virtual HRESULT GetDevicePeriod(REFERENCE_TIME* default_period, REFERENCE_TIME* minimum_period) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT SetEventHandle(HANDLE event) = 0;
  virtual HRESULT GetService(REFIID iid, void** service) = 0;
};

struct IAudioRenderClient : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioRenderClient");

  virtual HRESULT GetBuffer(UINT32 frames, BYTE** data) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) = 0;
};

struct IAudioCaptureClient : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioCaptureClient");

  virtual HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position, UINT64* time) = 0;
  virtual HRESULT ReleaseBuffer(UINT32 frames) = 0;
  virtual HRESULT GetNextPacketSize(UINT32* frames) = 0;
};

struct IAudioClock : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioClock");

  virtual HRESULT GetFrequency(UINT64* frequency) = 0;
  virtual HRESULT GetPosition(UINT64* position, UINT64* time) = 0;
};

struct ISimpleAudioVolume : IUnknown {
  static constexpr GUID kId = standin::IdFromName("ISimpleAudioVolume");

  virtual HRESULT SetMasterVolume(float level, const GUID* context) = 0;
  virtual HRESULT GetMasterVolume(float* level) = 0;
};
