// Core Audio: an endpoint's volume and mute.
#pragma once

#include <objbase.h>

inline constexpr DWORD ENDPOINT_HARDWARE_SUPPORT_VOLUME = 1;
inline constexpr DWORD ENDPOINT_HARDWARE_SUPPORT_MUTE = 2;
inline constexpr DWORD ENDPOINT_HARDWARE_SUPPORT_METER = 4;

struct IAudioEndpointVolume : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioEndpointVolume");

  virtual HRESULT GetChannelCount(UINT* channels) = 0;
  virtual HRESULT SetMasterVolumeLevelScalar(float level, const GUID* context) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
  virtual HRESULT SetMute(BOOL mute, const GUID* context) = 0;
  virtual HRESULT GetMute(BOOL* mute) = 0;
  virtual HRESULT GetVolumeStepInfo(UINT* step, UINT* steps) = 0;
  virtual HRESULT QueryHardwareSupport(DWORD* support) = 0;
  virtual HRESULT GetVolumeRange(float* min_db, float* max_db, float* increment_db) = 0;
};
