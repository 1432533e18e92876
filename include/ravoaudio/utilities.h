#pragma once

#include <stdint.h>

#include <ravoaudio/api.h>

/// Receives the log, one line per call: local time, tick count and message, with no newline.
/// Called on any of the engine's threads, on several at once, and must return quickly. `line` is valid during the call
/// only. The first callback given to CreateAudioEngine is kept until the process ends.
using AudioLogCallback = void (*)(const char* line);

/// Writes a printf-style message to the log callback, if there is one, and to the debugger output.
/// A message is cut at 2047 characters. Any thread may call.
#ifdef __MINGW32__
RAVOAUDIO_API void AudioLog(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
#elif defined(__GNUC__)
RAVOAUDIO_API void AudioLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
RAVOAUDIO_API void AudioLog(const char* format, ...);
#endif

/// Converts `input_bytes / 4` samples from [-1, 1) to 16 bits, rounding to the nearest and clipping what lies outside.
/// Returns `input_bytes / 2`, the size of the output in bytes, or -1 for an empty input or a null pointer.
RAVOAUDIO_API int32_t ConvertFloatTo16Bit(const float* input, int16_t* output, uint32_t input_bytes);

/// Converts `input_bytes / 2` samples to [-1, 1]: -32768 becomes -1 and 32767 becomes 1.
/// Returns the size of the output in bytes; 0 for an empty input or a null pointer.
RAVOAUDIO_API int32_t S16ToFloat(const int16_t* input, float* output, uint32_t input_bytes);

/// Milliseconds since the library was loaded into the process. Wraps at 2^32: subtract readings as unsigned values.
RAVOAUDIO_API int32_t CalcTickCount();
