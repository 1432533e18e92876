#pragma once

#include <ravoaudio/audio_convert.h>

#include <array>
#include <cstdint>
#include <memory>

#include "mixing/audio_resampler.h"
#include "signal/audio_frame.h"

namespace varadid {

/// The converter. A block never exceeds kAudioFrameMaxSamples on either side, so an AudioFrame can always take it.
class CAudioConvert final : public IAudioConvert {
 public:
  CAudioConvert(int input_rate_hz, int output_rate_hz, int input_channels, int output_channels);

  void Destroy() override;
  int Convert(const int16_t* input, int input_bytes, int16_t* output) override;
  int ConvertFrame(const int16_t* input, int16_t* output) override;
  int ConvertFrame10ms(const int16_t* input, int16_t* output) override;
  int GetInputBytesPer10ms() override;
  int GetOutputBytesPer10ms() override;
  bool IsFormatChanged(int input_rate_hz, int output_rate_hz, int input_channels, int output_channels) override;

  /// The bytes of one sample frame of the output.
  int GetOutputFrameBytes() const;

 private:
  struct Format {
    int rate_hz;
    int channels;

    int BlockFrames() const { return rate_hz / 100; }
    int BlockBytes() const { return BlockFrames() * channels * 2; }
    int BytesPer10ms() const;
    bool IsSupported() const;
    bool operator==(const Format&) const = default;
  };
  using Block = std::array<int16_t, vozerididozirar::kAudioFrameMaxSamples>;

  int Resample(const int16_t* input, int channels, int16_t* output);

  const Format input_;
  const Format output_;
  AudioResampler resampler_;
  Block mono_{};     // The block between the change of channels and the change of rate.
  Block pending_{};  // The block that Convert() is collecting.
  int pending_bytes_ = 0;
};

/// A converter for a stream whose format may change from one block to the next. For one thread at a time.
class CAudioConvertHolder {
 public:
  /// Converts one 10 ms block and returns the bytes written, 0 for a format that IAudioConvert does not serve.
  int Convert(const int16_t* input, int16_t* output, int input_rate_hz, int output_rate_hz, int input_channels,
              int output_channels);

  /// Forgets the stream so far.
  void Reset() { converter_.reset(); }

 private:
  std::unique_ptr<CAudioConvert> converter_;
};

}  // namespace varadid
