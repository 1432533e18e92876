// The multimedia clock.
#pragma once

#include <windows.h>

using MMRESULT = UINT;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;

inline constexpr UINT TIME_ONESHOT = 0x00;
inline constexpr UINT TIME_PERIODIC = 0x01;
inline constexpr UINT TIME_CALLBACK_EVENT_SET = 0x10;
inline constexpr UINT TIME_CALLBACK_EVENT_PULSE = 0x20;

using LPTIMECALLBACK = void (*)(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

extern "C" {

DWORD timeGetTime();
MMRESULT timeBeginPeriod(UINT period_ms);
MMRESULT timeEndPeriod(UINT period_ms);
/// Only the forms whose `target` is an event.
MMRESULT timeSetEvent(UINT delay_ms, UINT resolution_ms, LPTIMECALLBACK target, DWORD_PTR user, UINT flags);
MMRESULT timeKillEvent(UINT timer_id);

}  // extern "C"
