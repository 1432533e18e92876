#pragma once

/// Marks a function that the library exports: C linkage, the C calling convention, an undecorated name.
#if !defined(_WIN32)
#define RAVOAUDIO_API extern "C" __attribute__((visibility("default")))
#elif defined(RAVOAUDIO_BUILDING)
#define RAVOAUDIO_API extern "C" __declspec(dllexport)
#else
#define RAVOAUDIO_API extern "C"
#endif
