// Core Audio: finding endpoints, and hearing of their changes.
#pragma once

#include <objbase.h>
#include <propsys.h>

enum EDataFlow { eRender, eCapture, eAll };
enum ERole { eConsole, eMultimedia, eCommunications };

inline constexpr DWORD DEVICE_STATE_ACTIVE = 1;
inline constexpr DWORD DEVICE_STATE_DISABLED = 2;
inline constexpr DWORD DEVICE_STATE_NOTPRESENT = 4;
inline constexpr DWORD DEVICE_STATE_UNPLUGGED = 8;

struct IMMDevice : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMMDevice");

  virtual HRESULT Activate(REFIID iid, DWORD context, PROPVARIANT* parameters, void** object) = 0;
  virtual HRESULT OpenPropertyStore(DWORD access, IPropertyStore** store) = 0;
  virtual HRESULT GetId(LPWSTR* id) = 0;
  virtual HRESULT GetState(DWORD* state) = 0;
};

struct IMMEndpoint : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMMEndpoint");

  virtual HRESULT GetDataFlow(EDataFlow* flow) = 0;
};

struct IMMDeviceCollection : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMMDeviceCollection");

  virtual HRESULT GetCount(UINT* count) = 0;
  virtual HRESULT Item(UINT index, IMMDevice** device) = 0;
};

struct IMMNotificationClient : IUnknown {
  static constexpr GUID kId = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};

  virtual HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) = 0;
  virtual HRESULT OnDeviceAdded(LPCWSTR id) = 0;
  virtual HRESULT OnDeviceRemoved(LPCWSTR id) = 0;
  virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) = 0;
  virtual HRESULT OnPropertyValueChanged(LPCWSTR id, PROPERTYKEY key) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IMMDeviceEnumerator");

  virtual HRESULT EnumAudioEndpoints(EDataFlow flow, DWORD states, IMMDeviceCollection** devices) = 0;
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
  virtual HRESULT GetDevice(LPCWSTR id, IMMDevice** device) = 0;
  virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
  virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
};

/// The class behind IMMDeviceEnumerator.
struct MMDeviceEnumerator {
  static constexpr GUID kId = standin::IdFromName("MMDeviceEnumerator");
};
