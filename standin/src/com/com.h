// What the stand-in's COM objects are made with.
#pragma once

#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "kernel/kernel.h"

namespace standin::com {

/// The body of a method: asks the fault hook about `name`, then runs `body` under the kernel's lock.
HRESULT Call(std::string_view name, const auto& body) {
  if (const auto fault = kernel::InjectedFault(name)) return *fault;
  const kernel::Lock lock;
  return body();
}

/// Fills an out parameter.
template <typename T, typename Value>
HRESULT Give(T* out, Value&& value) {
  if (out == nullptr) return E_POINTER;
  *out = std::forward<Value>(value);
  return S_OK;
}

/// IUnknown for an object with these interfaces. It starts with one reference, and is counted as a "COM object".
template <typename First, typename... Others>
class Object : public First, public Others... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return Call("QueryInterface", [&] {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      if (iid == IUnknown::kId || iid == First::kId) *object = static_cast<First*>(this);
      ((*object = iid == Others::kId ? static_cast<Others*>(this) : *object), ...);
      if (*object == nullptr) return E_NOINTERFACE;
      ++references_;
      return S_OK;
    });
  }

  ULONG AddRef() override {
    const kernel::Lock lock;
    return ++references_;
  }

  ULONG Release() override {
    const kernel::Lock lock;
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  const kernel::LiveObject alive_{"COM object"};
  ULONG references_ = 1;
};

/// Makes a `Class` and hands its reference to the caller, as an `Interface`.
template <typename Class, typename Interface>
HRESULT Make(Interface** out, auto&&... arguments) {
  return out == nullptr ? E_POINTER : Give(out, new Class(std::forward<decltype(arguments)>(arguments)...));
}

/// The same where the caller has named the interface by its id.
template <typename Class, typename Interface>
HRESULT MakeAs(void** out, auto&&... arguments) {
  return Make<Class>(reinterpret_cast<Interface**>(out), std::forward<decltype(arguments)>(arguments)...);
}

/// Hands the caller a copy of `text` in task memory.
HRESULT GiveText(LPWSTR* out, const std::wstring& text);

/// As a global, makes a class available to CoCreateInstance. `create` runs under the kernel's lock.
class Class {
 public:
  Class(const GUID& id, HRESULT (*create)(REFIID iid, void** object));
};

}  // namespace standin::com
