#include "mixing/audio_convert.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "signal/audio_frame_ops.h"
#include "system/sample_utilities.h"

namespace varadid {
namespace {

using vozerididozirar::AudioFrameOps;
using vozerididozirar::kAudioFrameMaxSamples;

constexpr int kMaxStreamOutputRateHz = 96000;

}  // namespace

int CAudioConvert::Format::BytesPer10ms() const { return RoundToInt(rate_hz / 100.0 * channels * 2); }

bool CAudioConvert::Format::IsSupported() const {
  return (channels == 1 || channels == 2) && BlockFrames() > 0 && BlockFrames() <= kAudioFrameMaxSamples / channels;
}

CAudioConvert::CAudioConvert(int input_rate_hz, int output_rate_hz, int input_channels, int output_channels)
    : input_{input_rate_hz, input_channels}, output_{output_rate_hz, output_channels} {}

void CAudioConvert::Destroy() { delete this; }

int CAudioConvert::Convert(const int16_t* input, int input_bytes, int16_t* output) {
  if (!input_.IsSupported() || !output_.IsSupported() || output_.rate_hz > kMaxStreamOutputRateHz) return 0;
  if (input == nullptr || output == nullptr) return 0;

  // Every block goes through `pending_`: after an odd number of bytes, the caller's samples are not aligned.
  const int block_bytes = input_.BlockBytes();
  int written_bytes = 0;
  for (int used_bytes = 0; used_bytes < input_bytes;) {
    const int bytes = std::min(block_bytes - pending_bytes_, input_bytes - used_bytes);
    std::memcpy(reinterpret_cast<char*>(pending_.data()) + pending_bytes_,
                reinterpret_cast<const char*>(input) + used_bytes, bytes);
    used_bytes += bytes;
    pending_bytes_ += bytes;
    if (pending_bytes_ == block_bytes) {
      written_bytes += ConvertFrame10ms(pending_.data(), output + written_bytes / 2);
      pending_bytes_ = 0;
    }
  }
  return written_bytes;
}

int CAudioConvert::ConvertFrame(const int16_t* input, int16_t* output) { return ConvertFrame10ms(input, output); }

int CAudioConvert::ConvertFrame10ms(const int16_t* input, int16_t* output) {
  if (!input_.IsSupported() || !output_.IsSupported() || input == nullptr || output == nullptr) return 0;

  // When the channel count changes, only one channel is resampled.
  int frames = 0;
  if (input_.channels == output_.channels) {
    frames = Resample(input, input_.channels, output);
  } else if (input_.channels == 2) {
    AudioFrameOps::AverageStereoSamples(input, input_.BlockFrames(), mono_.data());
    frames = Resample(mono_.data(), 1, output);
  } else {
    frames = AudioFrameOps::DuplicateMonoSamples(mono_.data(), Resample(input, 1, mono_.data()), output);
  }
  return frames * GetOutputFrameBytes();
}

/// Returns the sample frames written, 0 on failure.
int CAudioConvert::Resample(const int16_t* input, int channels, int16_t* output) {
  return std::max(resampler_.Resample(input, input_.rate_hz, output_.rate_hz, channels, kAudioFrameMaxSamples, output),
                  0);
}

int CAudioConvert::GetInputBytesPer10ms() { return input_.BytesPer10ms(); }

int CAudioConvert::GetOutputBytesPer10ms() { return output_.BytesPer10ms(); }

bool CAudioConvert::IsFormatChanged(int input_rate_hz, int output_rate_hz, int input_channels, int output_channels) {
  return input_ != Format{input_rate_hz, input_channels} || output_ != Format{output_rate_hz, output_channels};
}

int CAudioConvert::GetOutputFrameBytes() const { return output_.channels * 2; }

int CAudioConvertHolder::Convert(const int16_t* input, int16_t* output, int input_rate_hz, int output_rate_hz,
                                 int input_channels, int output_channels) {
  if (!converter_ || converter_->IsFormatChanged(input_rate_hz, output_rate_hz, input_channels, output_channels)) {
    converter_ = std::make_unique<CAudioConvert>(input_rate_hz, output_rate_hz, input_channels, output_channels);
  }
  return converter_->ConvertFrame10ms(input, output);
}

}  // namespace varadid

varadid::IAudioConvert* CreateAudioConvert(int input_rate_hz, int output_rate_hz, int input_channels,
                                           int output_channels) {
  return new (std::nothrow) varadid::CAudioConvert(input_rate_hz, output_rate_hz, input_channels, output_channels);
}
