// The value of a property.
#pragma once

#include <objbase.h>

using VARTYPE = WORD;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_LPWSTR = 31;

// All bits are set, so a comparison with 1 or true fails; compare with VARIANT_FALSE.
inline constexpr SHORT VARIANT_TRUE = -1;
inline constexpr SHORT VARIANT_FALSE = 0;

struct PROPVARIANT {
  VARTYPE vt;
  LPWSTR pwszVal;
  LONG lVal;
  SHORT boolVal;
};

// Overwrites without freeing: a value that owns a string needs PropVariantClear instead.
inline void PropVariantInit(PROPVARIANT* value) { *value = {}; }
extern "C" HRESULT PropVariantClear(PROPVARIANT* value);
