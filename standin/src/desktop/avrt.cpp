/*
 * Lets a thread join the "Pro Audio" scheduler task, set its priority there and leave again.
 * Whether a thread is in is one flag per thread, and joining adds to an object count that leaving
 * takes back, so a thread that never leaves shows up as a live object.
 */
#include <avrt.h>

#include <string_view>

#include "kernel/kernel.h"

namespace {

using namespace standin::kernel;

constexpr const char* kKind = "scheduler task";

// A thread is in one task at most, and only it may leave. The handle is the address of its flag.
constinit thread_local bool in_task = false;

BOOL Refuse(DWORD error) {
  SetLastError(error);
  return FALSE;
}

const Library kAvrt(L"Avrt.dll", {{"AvSetMmThreadCharacteristicsA", &AvSetMmThreadCharacteristicsA},
                                  {"AvSetMmThreadPriority", &AvSetMmThreadPriority},
                                  {"AvRevertMmThreadCharacteristics", &AvRevertMmThreadCharacteristics}});

}  // namespace

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR task_name, LPDWORD task_index) {
  if (FailsWithLastError("AvSetMmThreadCharacteristicsA")) return nullptr;
  // The index must come in as 0 and goes out as 1, so a variable used for one join has to be reset
  // before it serves another.
  if (in_task || std::string_view(task_name) != "Pro Audio" || *task_index != 0) {
    Refuse(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  in_task = true;
  *task_index = 1;
  CountObjects(kKind, 1);
  return &in_task;
}

BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY /*priority*/) {
  if (FailsWithLastError("AvSetMmThreadPriority")) return FALSE;
  // Each thread's flag has its own address, so a handle from another thread is refused. The flag
  // itself is tested too, because the address stays the same after the thread has left.
  return task == &in_task && in_task ? TRUE : Refuse(ERROR_INVALID_HANDLE);
}

BOOL AvRevertMmThreadCharacteristics(HANDLE task) {
  if (task != &in_task || !in_task) return Refuse(ERROR_INVALID_HANDLE);
  in_task = false;
  CountObjects(kKind, -1);
  return TRUE;
}
