// Core Audio: sessions.
#pragma once

#include <audioclient.h>

struct IAudioSessionManager : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioSessionManager");

  virtual HRESULT GetSimpleAudioVolume(const GUID* session, DWORD cross_process, ISimpleAudioVolume** volume) = 0;
};
