// Core Audio: the parts that a sound card is made of.
#pragma once

#include <objbase.h>

struct IPart;

struct IAudioVolumeLevel : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IAudioVolumeLevel");

  virtual HRESULT GetLevelRange(UINT channel, float* min_db, float* max_db, float* step_db) = 0;
  virtual HRESULT GetLevel(UINT channel, float* level_db) = 0;
  virtual HRESULT SetLevelUniform(float level_db, const GUID* context) = 0;
};

struct IPartsList : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IPartsList");

  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT GetPart(UINT index, IPart** part) = 0;
};

struct IPart : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IPart");

  virtual HRESULT GetName(LPWSTR* name) = 0;
  virtual HRESULT EnumPartsIncoming(IPartsList** parts) = 0;
  virtual HRESULT EnumPartsOutgoing(IPartsList** parts) = 0;
  virtual HRESULT Activate(DWORD context, REFIID iid, void** control) = 0;
};

struct IConnector : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IConnector");

  virtual HRESULT GetConnectedTo(IConnector** other) = 0;
};

struct IDeviceTopology : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IDeviceTopology");

  virtual HRESULT GetConnector(UINT index, IConnector** connector) = 0;
};
