// The C runtime's bridge between file descriptors and the system's file handles.
#pragma once

#include <stdint.h>
#include <stdio.h>

extern "C" {

intptr_t _get_osfhandle(int descriptor);
int _open_osfhandle(intptr_t handle, int flags);

}  // extern "C"
