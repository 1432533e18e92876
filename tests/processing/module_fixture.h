#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "processing/audio_processing.h"
#include "support/signals.h"

namespace vozerididozirar {

using Module = std::unique_ptr<AudioProcessing>;

inline Module NewModule() { return Module(NewAudioProcessing()); }

/// A module with the stages and settings of a voice call.
inline Module NewCallModule() {
  Module module = NewModule();
  module->GetHighPassFilter()->SetEnabled(true);
  module->GetPreProcessor()->SetEnabled(true);
  module->GetNoiseSuppression()->set_aggressiveness(kNoiseStrongest);
  module->GetNoiseSuppression()->SetEnabled(true);
  module->GetGainControl()->set_compression_gain_db(0);
  module->GetGainControl()->set_mode(GainControl::kAutoDigital);
  module->GetGainControl()->SetEnabled(true);
  module->GetVoiceDetection()->set_detection_likelihood(kLikelihoodModerate);
  module->GetVoiceDetection()->SetEnabled(true);
  return module;
}

/// The 10 ms of `pcm` from sample `start` on.
inline AudioFrame FrameAt(test::PcmView pcm, size_t start, int rate_hz, int channels = 1) {
  return {&pcm[start], rate_hz / 100, rate_hz, channels};
}

/// Runs whole chunks of `capture` through the module, each after the matching chunk of `render`, if there is one.
inline test::Pcm Process(AudioProcessing& module, test::Pcm capture, int rate_hz, int channels = 1,
                         test::PcmView render = {}) {
  const size_t chunk = rate_hz / 100 * channels;
  for (size_t start = 0; start + chunk <= capture.size(); start += chunk) {
    if (!render.empty()) {
      AudioFrame far_end = FrameAt(render, start, rate_hz, channels);
      EXPECT_EQ(module.AnalyzeRenderFrame(&far_end), kProcOk);
    }
    AudioFrame frame = FrameAt(capture, start, rate_hz, channels);
    EXPECT_EQ(module.ProcessCaptureFrame(&frame), kProcOk);
    std::copy_n(frame.samples, chunk, &capture[start]);
  }
  return capture;
}

}  // namespace vozerididozirar
