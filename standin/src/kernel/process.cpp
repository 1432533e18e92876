// Run-time lookup, the process heap and facts about the machine.
#include <algorithm>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <thread>

#include "kernel/scheduler.h"

using namespace standin::kernel;

// An HMODULE is a pointer to one of these.
struct StandinModule {
  std::wstring file_name;
  std::map<std::string, void*> exports;
};

namespace {

// A list, because its elements stay where they are when more are added, and their addresses are
// handed out as handles.
std::list<StandinModule>& Modules() { return Immortal<std::list<StandinModule>>(); }

std::set<void*>& HeapBlocks() { return Immortal<std::set<void*>>(); }

// Compares the whole file name without regard to case. No reference is counted, so loading and
// looking up come to the same thing.
HMODULE FindModule(const char* call, LPCWSTR name) {
  if (FailsWithLastError(call)) return nullptr;
  const Lock lock;
  for (StandinModule& module : Modules()) {
    if (wcscasecmp(module.file_name.c_str(), name) == 0) return &module;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

const Library kKernel32(L"kernel32.dll", {{"InitializeConditionVariable", InitializeConditionVariable},
                                          {"SleepConditionVariableCS", SleepConditionVariableCS},
                                          {"WakeConditionVariable", WakeConditionVariable},
                                          {"WakeAllConditionVariable", WakeAllConditionVariable},
                                          {"InitializeSRWLock", InitializeSRWLock},
                                          {"AcquireSRWLockExclusive", AcquireSRWLockExclusive},
                                          {"ReleaseSRWLockExclusive", ReleaseSRWLockExclusive},
                                          {"AcquireSRWLockShared", AcquireSRWLockShared},
                                          {"ReleaseSRWLockShared", ReleaseSRWLockShared},
                                          {"GetNativeSystemInfo", GetNativeSystemInfo}});

}  // namespace

// Runs during static initialisation for kKernel32; Modules() creates its list on first use, so the
// order of initialisers does not matter. If a name is listed twice, emplace keeps the first
// address.
Library::Library(const wchar_t* file_name, std::initializer_list<Export> exports) {
  const Lock lock;
  StandinModule& module = Modules().emplace_back(StandinModule{file_name, {}});
  for (const Export& entry : exports) module.exports.emplace(entry.name, entry.address);
}

HMODULE LoadLibraryW(LPCWSTR name) { return FindModule("LoadLibraryW", name); }

HMODULE GetModuleHandleW(LPCWSTR name) { return FindModule("GetModuleHandleW", name); }

// Unloads nothing: the module stays registered and its addresses stay valid.
BOOL FreeLibrary(HMODULE module) { return !FailsWithLastError("FreeLibrary") && module != nullptr; }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (FailsWithLastError("GetProcAddress")) return nullptr;
  const Lock lock;
  // The test with contains comes first because operator[] would add a null entry for an unknown
  // name.
  if (module && module->exports.contains(name)) return reinterpret_cast<FARPROC>(module->exports[name]);
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// hardware_concurrency may return 0 when the count is unknown, so at least one processor is
// reported.
void GetSystemInfo(SYSTEM_INFO* info) {
  *info = {PROCESSOR_ARCHITECTURE_AMD64, std::max(1u, std::thread::hardware_concurrency())};
}

void GetNativeSystemInfo(SYSTEM_INFO* info) { GetSystemInfo(info); }

HANDLE GetProcessHeap() {
  // Only its address matters, as the one heap handle that HeapAlloc and HeapFree accept.
  static char heap;
  return &heap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != GetProcessHeap()) Misuse("HeapAlloc from an unknown heap");
  if (InjectedFault("HeapAlloc")) return nullptr;
  void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes) : std::malloc(bytes);
  if (!block) return nullptr;
  const Lock lock;
  HeapBlocks().insert(block);
  CountObjects("heap block", 1);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  if (block) {
    const Lock lock;
    // Erasing also detects a second HeapFree of the same block, which is no longer in the set.
    if (heap != GetProcessHeap() || HeapBlocks().erase(block) == 0)
      Misuse("HeapFree of a block that is not the heap's");
    CountObjects("heap block", -1);
  }
  // Freed only after leaving the set. The other way round, another thread could be given the same
  // address and have its new entry erased here. A null block comes straight here, where free
  // ignores it.
  std::free(block);
  return TRUE;
}
