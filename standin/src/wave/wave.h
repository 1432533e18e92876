// What the wave and mixer calls share. Used under the kernel's lock, but for Call.
#pragma once

#include <standin/wave.h>

#include <optional>
#include <string>

#include "kernel/kernel.h"
#include "kernel/scheduler.h"

namespace standin::wave {

inline WaveDrivers& Drivers() { return kernel::Immortal<WaveDrivers>(); }
std::optional<UINT> IndexOfOpenDevice(const void* handle);

/// The body of a call: asks the fault hook about `name`, then runs `body` under the kernel's lock.
MMRESULT Call(std::string_view name, const auto& body) {
  if (const auto fault = kernel::InjectedFault(name)) return static_cast<MMRESULT>(*fault);
  const kernel::Lock lock;
  return body();
}

template <typename T>
MMRESULT Give(T* out, T value) {
  if (out == nullptr) return MMSYSERR_INVALPARAM;
  *out = value;
  return MMSYSERR_NOERROR;
}

template <size_t kSize>
void CopyName(const std::wstring& name, WCHAR (&field)[kSize]) {
  field[name.copy(field, kSize - 1)] = L'\0';
}

}  // namespace standin::wave
