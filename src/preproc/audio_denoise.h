#pragma once

#include <ravoaudio/audio_denoise.h>

#include <cstdint>
#include <memory>
#include <vector>

struct SpeexPreprocessState_;

namespace varadid {

/// The denoiser: one SpeexDSP preprocessor for each channel.
class CAudioDenoise final : public IAudioDenoise {
 public:
  static bool Supports(int sample_rate_hz, int channels) { return sample_rate_hz >= 100 && channels >= 0; }

  /// For a format that it does not support it leaves every block as it is.
  CAudioDenoise(int sample_rate_hz, int channels);

  void Release() override;
  bool Process(int16_t* block) override;
  void EnableAGC(bool on) override;
  void EnableDenoise(bool on) override;

  bool FormatDiffers(int sample_rate_hz, int channels) const;

 private:
  struct Deleter {
    void operator()(SpeexPreprocessState_* preprocessor) const;
  };

  template <typename Value>
  void SetOnAllChannels(int request, Value value);

  const int sample_rate_hz_;
  const int channels_;
  std::vector<std::unique_ptr<SpeexPreprocessState_, Deleter>> preprocessors_;
  std::vector<int16_t> channel_samples_;
};

}  // namespace varadid
