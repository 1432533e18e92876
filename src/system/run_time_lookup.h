#pragma once

#include <windows.h>

namespace vozerididozirar {

/// Looks up a function that not every version of Windows has. False, and `function` null, when it is missing.
template <typename Function>
bool LookUpFunction(HMODULE library, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}

/// Null on failure. The library is never unloaded.
HMODULE LoadKernelLibrary();

}  // namespace vozerididozirar
