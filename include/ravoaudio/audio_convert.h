#pragma once

#include <ravoaudio/api.h>

#include <cstdint>

namespace varadid {

/// Converts one continuous stream of interleaved 16-bit PCM to another sample rate and channel count.
///
/// It works in blocks of rate / 100 sample frames, rounded down: 10 ms, or 220 frames at 22050 Hz. Stereo becomes mono
/// by averaging, mono becomes stereo by copying, and a change of rate delays the audio by about 16 input frames.
///
/// Both sides must be mono or stereo, with blocks of 1 to 3840 samples (up to 192000 Hz in stereo), and a change of
/// rate needs an input of at least 1600 Hz. With any other format every conversion gives 0 bytes.
///
/// A converter needs no engine. Use it from one thread at a time.
class IAudioConvert {
 public:
  virtual ~IAudioConvert() = default;
  virtual void Destroy() = 0;

  /// Converts any number of bytes and returns the bytes written. An incomplete block is kept for the next call, so
  /// `output` needs room for one block more than `input` holds. Serves output rates up to 96000 Hz.
  virtual int Convert(const int16_t* input, int input_bytes, int16_t* output) = 0;

  /// Another name for ConvertFrame10ms().
  virtual int ConvertFrame(const int16_t* input, int16_t* output) = 0;

  /// Converts exactly one block and returns the bytes written.
  virtual int ConvertFrame10ms(const int16_t* input, int16_t* output) = 0;

  /// The size of 10 ms to the nearest byte, which is never less than a block.
  virtual int GetInputBytesPer10ms() = 0;
  virtual int GetOutputBytesPer10ms() = 0;

  /// Whether this converter was made for other formats. Its own never change: make a new one.
  virtual bool IsFormatChanged(int input_rate_hz, int output_rate_hz, int input_channels, int output_channels) = 0;
};

}  // namespace varadid

/// Makes a converter, which the caller ends with Destroy(). Null when memory runs out.
RAVOAUDIO_API varadid::IAudioConvert* CreateAudioConvert(int input_rate_hz, int output_rate_hz, int input_channels,
                                                         int output_channels);
