// The multimedia class scheduler. The engine finds these through LoadLibraryW(L"Avrt.dll").
#pragma once

#include <windows.h>

enum AVRT_PRIORITY { AVRT_PRIORITY_CRITICAL = 2 };

extern "C" {

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR task_name, LPDWORD task_index);
BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority);
BOOL AvRevertMmThreadCharacteristics(HANDLE task);

}  // extern "C"
