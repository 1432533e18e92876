#include "system/run_time_lookup.h"

#include "system/log.h"

namespace vozerididozirar {

HMODULE LoadKernelLibrary() {
  const HMODULE library = LoadLibraryW(L"Kernel32.dll");
  if (library) Trace::Emit(kTraceStateInfo, kTraceModuleUtility, -1, "Loaded Kernel.dll");
  return library;
}

}  // namespace vozerididozirar
