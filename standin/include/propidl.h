// The value of a property.
#pragma once

#include <objbase.h>

using VARTYPE = WORD;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_LPWSTR = 31;

struct PROPVARIANT {
  VARTYPE vt;
  LPWSTR pwszVal;
};

inline void PropVariantInit(PROPVARIANT* value) { *value = {}; }
extern "C" HRESULT PropVariantClear(PROPVARIANT* value);
