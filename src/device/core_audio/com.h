#pragma once

#include <windows.h>

#include <objbase.h>
#include <propidl.h>

#include <memory>
#include <string>
#include <utility>

#include "device/device_trace.h"

namespace vozerididozirar {

/// One counted reference to a COM object, or null.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  /// Takes over a reference that the caller holds.
  static ComPtr Adopt(Interface* object) {
    ComPtr owner;
    owner.object_ = object;
    return owner;
  }

  void Reset() {
    if (Interface* object = std::exchange(object_, nullptr)) object->Release();
  }

  /// Releases the object, and gives the place where a call may put a new one.
  Interface** Receive() {
    Reset();
    return &object_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

  template <typename Other>
  HRESULT As(ComPtr<Other>& other) const {
    return object_->QueryInterface(__uuidof(Other), other.ReceiveVoid());
  }

  Interface* get() const { return object_; }
  Interface* operator->() const { return object_; }
  Interface& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  Interface* object_ = nullptr;
};

/// Owns a block that a COM call allocated for its caller.
template <typename T>
class TaskMemory {
 public:
  TaskMemory() = default;
  TaskMemory(const TaskMemory&) = delete;
  TaskMemory& operator=(const TaskMemory&) = delete;
  ~TaskMemory() { CoTaskMemFree(block_); }

  /// Frees the block, and gives the place where a call may put a new one.
  T** Receive() {
    CoTaskMemFree(std::exchange(block_, nullptr));
    return &block_;
  }
  const T* get() const { return block_; }

 private:
  T* block_ = nullptr;
};

class ScopedPropVariant {
 public:
  ScopedPropVariant() { PropVariantInit(&value_); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;
  ~ScopedPropVariant() { PropVariantClear(&value_); }

  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT* operator->() const { return &value_; }

 private:
  PROPVARIANT value_;
};

/// Has COM initialised on the calling thread for a scope.
class ScopedCom {
 public:
  static ScopedCom Multithreaded() { return ScopedCom(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  static ScopedCom Apartment() { return ScopedCom(CoInitialize(nullptr)); }

  ScopedCom(const ScopedCom&) = delete;
  ScopedCom& operator=(const ScopedCom&) = delete;
  ~ScopedCom() {
    if (succeeded()) CoUninitialize();
  }

  bool succeeded() const { return SUCCEEDED(result_); }

 private:
  explicit ScopedCom(HRESULT result) : result_(result) {}

  const HRESULT result_;
};

/// "Error details: " and the system's English message for `result`, in UTF-8.
std::string ErrorDetails(HRESULT result);

/// The error trace of a failed COM call.
void TraceHResult(const DeviceTrace& trace, HRESULT result);

/// Turns the result of a COM call into the device layer's 0 or -1, tracing a failure.
int32_t CheckHResult(const DeviceTrace& trace, HRESULT result);

}  // namespace vozerididozirar
