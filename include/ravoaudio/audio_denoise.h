#pragma once

#include <ravoaudio/api.h>

#include <cstdint>

namespace varadid {

/// Turns steady background noise down by up to 25 dB, each channel on its own. The output lags by one block.
/// A denoiser needs no engine and keeps one format for life. Use it from one thread at a time.
class IAudioDenoise {
 public:
  virtual ~IAudioDenoise() = default;

  /// Destroys the denoiser.
  virtual void Release() = 0;

  /// Cleans 10 ms of interleaved 16-bit PCM in place: sample rate / 100 samples of each channel.
  /// False, with nothing changed, for a null block or a denoiser without channels.
  virtual bool Process(int16_t* block) = 0;

  /// Brings speech to an even, loud level, with at most 20 dB of gain. Off at first.
  virtual void EnableAGC(bool on) = 0;

  /// On at first.
  virtual void EnableDenoise(bool on) = 0;
};

}  // namespace varadid

/// Makes a denoiser, which the caller ends with Release().
/// Null for a rate under 100 Hz, for a negative channel count, or when memory runs out.
RAVOAUDIO_API varadid::IAudioDenoise* CreateDenoise(int sample_rate_hz, int channels);
