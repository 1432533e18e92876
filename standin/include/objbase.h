// The basics of COM.
#pragma once

#include <windows.h>

#define STDMETHODCALLTYPE

// Failure is the sign bit, so S_FALSE, which is 1, counts as success. Comparing with S_OK instead
// would treat it as an error.
#define SUCCEEDED(result) (static_cast<HRESULT>(result) >= 0)
#define FAILED(result) (static_cast<HRESULT>(result) < 0)

namespace standin {
// The codes exceed the largest positive HRESULT, so the cast turns them negative, which FAILED
// relies on: 0x80004002 becomes -2147467262.
constexpr HRESULT Failure(uint32_t code) { return static_cast<HRESULT>(code); }
}  // namespace standin

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = standin::Failure(0x80004002);
inline constexpr HRESULT E_POINTER = standin::Failure(0x80004003);
inline constexpr HRESULT E_FAIL = standin::Failure(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = standin::Failure(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = standin::Failure(0x80070005);
inline constexpr HRESULT E_INVALIDARG = standin::Failure(0x80070057);
inline constexpr HRESULT E_NOTFOUND = standin::Failure(0x80070490);
inline constexpr HRESULT RPC_E_CHANGED_MODE = standin::Failure(0x80010106);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = standin::Failure(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = standin::Failure(0x800401F0);

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  bool operator==(const GUID&) const = default;
};
using REFIID = const GUID&;
using REFCLSID = const GUID&;

namespace standin {

/// The engine names interfaces only through __uuidof, so any ids will do that differ: these are hashes of the names.
constexpr GUID IdFromName(const char* name) {
  DWORD hash = 2166136261;
  // The cast to BYTE keeps a character above 0x7f from being sign-extended into the upper bits of
  // the hash.
  for (; *name != '\0'; ++name) hash = (hash ^ static_cast<BYTE>(*name)) * 16777619;
  return {hash, 0, 0, {}};
}

}  // namespace standin

// An interface that declares no kId of its own inherits its base's, and would then be taken for
// the base in QueryInterface.
#define __uuidof(Type) (Type::kId)

struct IUnknown {
  static constexpr GUID kId = standin::IdFromName("IUnknown");

  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so deleting through an interface pointer doesn't compile: a holder gives up its
  // reference with Release.
  ~IUnknown() = default;
};

inline constexpr DWORD COINIT_MULTITHREADED = 0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 2;
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD STGM_READ = 0;

extern "C" {

HRESULT CoInitialize(LPVOID reserved);
// S_FALSE means that the thread was initialized already; that call too needs its own
// CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD model);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID class_id, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);
LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID block);

}  // extern "C"
