#include "com/com.h"

#include <propidl.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kernel/scheduler.h"

using namespace standin::kernel;
using standin::com::Call;

namespace {

struct KnownClass {
  GUID id;
  HRESULT (*create)(REFIID, void**);
};

std::vector<KnownClass>& Classes() { return Immortal<std::vector<KnownClass>>(); }

constinit thread_local int initialisations = 0;
constinit thread_local DWORD thread_model = COINIT_MULTITHREADED;
// While there is any, threads that have not initialised COM may use it as well.
constinit int multithreaded_initialisations = 0;

void CountInitialisation(int change) {
  initialisations += change;
  if (thread_model == COINIT_MULTITHREADED) multithreaded_initialisations += change;
  CountObjects("COM initialisation", change);
}

}  // namespace

standin::com::Class::Class(const GUID& id, HRESULT (*create)(REFIID, void**)) {
  const Lock lock;
  Classes().push_back({id, create});
}

HRESULT standin::com::GiveText(LPWSTR* out, const std::wstring& text) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  std::copy_n(text.c_str(), text.size() + 1, *out);
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD model) {
  return Call("CoInitializeEx", [&] {
    if (reserved != nullptr) return E_INVALIDARG;
    if (initialisations > 0 && model != thread_model) return RPC_E_CHANGED_MODE;
    thread_model = model;
    CountInitialisation(1);
    return initialisations == 1 ? S_OK : S_FALSE;
  });
}

void CoUninitialize() {
  const Lock lock;
  if (initialisations == 0) Misuse("CoUninitialize on a thread that has not initialised COM");
  CountInitialisation(-1);
}

HRESULT CoCreateInstance(REFCLSID class_id, IUnknown* outer, DWORD /*context*/, REFIID iid, LPVOID* object) {
  return Call("CoCreateInstance", [&] {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return E_INVALIDARG;
    if (initialisations == 0 && multithreaded_initialisations == 0) return CO_E_NOTINITIALIZED;
    const auto known = std::ranges::find(Classes(), class_id, &KnownClass::id);
    return known == Classes().end() ? REGDB_E_CLASSNOTREG : known->create(iid, object);
  });
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
  CountObjects("task memory", 1);
  return std::malloc(bytes);
}

void CoTaskMemFree(LPVOID block) {
  if (block != nullptr) CountObjects("task memory", -1);
  std::free(block);
}

HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
  PropVariantInit(value);
  return S_OK;
}
