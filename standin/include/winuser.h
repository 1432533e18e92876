// The keyboard. Part of <windows.h>.
#pragma once

#include <windows.h>

extern "C" SHORT GetAsyncKeyState(int key);
