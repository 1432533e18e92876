// The C runtime's bridge between file descriptors and the system's file handles.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

inline int _close(int descriptor) { return close(descriptor); }
inline int _dup(int descriptor) { return dup(descriptor); }
inline int _fileno(FILE* stream) { return fileno(stream); }
inline FILE* _fdopen(int descriptor, const char* mode) { return fdopen(descriptor, mode); }

extern "C" {

intptr_t _get_osfhandle(int descriptor);
int _open_osfhandle(intptr_t handle, int flags);

}  // extern "C"
