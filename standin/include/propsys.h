// Property stores.
#pragma once

#include <objbase.h>
#include <propidl.h>

// Both fields together name a property: the same pid under another fmtid is a different one.
struct PROPERTYKEY {
  GUID fmtid;
  DWORD pid;
};

struct IPropertyStore : IUnknown {
  static constexpr GUID kId = standin::IdFromName("IPropertyStore");

  virtual HRESULT GetValue(const PROPERTYKEY& key, PROPVARIANT* value) = 0;
  virtual HRESULT SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) = 0;
};
