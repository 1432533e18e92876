#pragma once

#include <ravoaudio/api.h>

#include <cstdint>

namespace varadid {

/// Turns a stream of 16-bit PCM blocks into a level for a volume display.
/// A meter needs no engine. Use it from one thread at a time.
class IAudioLevel {
 public:
  virtual ~IAudioLevel() = default;

  /// Starts a peak meter afresh. A loudness meter keeps its level, which decays by itself.
  virtual void Reset() = 0;

  /// Measures one block of interleaved samples. True when GetLevel() has a new reading.
  /// `bytes_per_frame` is 2 for mono and 4 for stereo.
  virtual bool Process(const int16_t* samples, uint32_t bytes, uint8_t bytes_per_frame) = 0;

  /// The last reading, from 0 to 100.
  virtual int GetLevel() = 0;
};

}  // namespace varadid

/// Makes a meter, which the caller ends with `delete`. Null when memory runs out.
///
/// With `volume` true it is a loudness meter: the RMS of the left channel over the top 55 dB, smoothed, with a reading
/// after every block. Otherwise it is a peak meter: the highest positive sample, in steps of 10, after every fifth.
RAVOAUDIO_API varadid::IAudioLevel* CreateAudioLevel(bool volume);
