#pragma once

#include <ravoaudio/api.h>
#include <ravoaudio/dsp.h>

#include <cstdint>

namespace varadid {

inline constexpr int kMinAcceleratedRateHz = 1000;
inline constexpr int kMaxAcceleratedRateHz = 192000;

/// Changes the speed of a stream and keeps its pitch.
///
/// Process() takes `count` samples of all channels together and returns how many it wrote back. That comes in bursts,
/// after a start-up of some 60 ms, and averages `count` / speed. When slowing down, `samples` needs room for `count`
/// times 1 / speed rounded up. The result is 0 while disabled, at a speed of 0 or less, and for a format outside
/// 1 to 16 channels and the rates above.
///
/// Reset(), while enabled, pushes out the audio held inside; the next calls of Process() return it. A change of the
/// channel count drops it.
class IAudioAccelerate : public IDSP {
 public:
  /// +50 plays at a speed of 1.5, and -50 at 0.5. Initially 0.
  virtual void SetTempoChange(double percent) = 0;

  /// The format that GetOutputBytes() reckons with, initially 44100 Hz stereo. 0, or -1 for more than 32 bits.
  virtual int SetFormat(int sample_rate_hz, int channels, int bits_per_sample) = 0;

  /// SetTempoChange() for a speed, which also updates GetOutputBytes(). Returns 0.
  virtual int SetSpeedRate(double speed) = 0;

  /// The bytes to give to Process() for 10 ms of output, as of the last SetSpeedRate(); 0 before it.
  virtual int GetOutputBytes() = 0;
};

}  // namespace varadid

/// A new accelerator, which the caller ends with Destroy(). Null when memory runs out.
RAVOAUDIO_API varadid::IAudioAccelerate* CreateCAudioAccelerate();

/// Shortens 30 ms or more of interleaved 16-bit PCM by one pitch period, 2.5 to 15 ms, if the first channel is strongly
/// periodic or quiet around its 15 ms point. Both counts are of all channels together, and `output` needs room for
/// `input_samples`. Keeps nothing between calls; any thread may call.
///
/// Returns 0 when a period was removed. Otherwise the output is a copy: -1 when the input is too short to examine, and
/// 1 when it is unsuitable or its rate is none of 8000, 16000, 32000, 44100 and 48000 Hz.
RAVOAUDIO_API int AccelerateSoundProcess(int sample_rate_hz, int channels, const int16_t* input, int input_samples,
                                         int16_t* output, int32_t* output_samples);
