#pragma once

#include <cstdint>

namespace varadid {

/// An audio effect. It starts disabled, and leaves blocks as they are until it is enabled.
/// An effect needs no engine and has no lock: use it from one thread at a time.
class IDSP {
 public:
  virtual ~IDSP() = default;

  /// Deletes the effect.
  virtual void Destroy() = 0;

  /// Works in place on interleaved 16-bit PCM, whatever `bits_per_sample` says.
  /// Each kind of effect states what `count` counts and what the result means.
  virtual int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int bits_per_sample) = 0;

  virtual void Reset() = 0;

  virtual bool IsEnabled() = 0;
  /// Disabling keeps the effect's state.
  virtual void SetEnable(bool enable) = 0;

  /// Whether the effect's processing core exists.
  virtual bool IsCreated() = 0;
};

}  // namespace varadid
