#pragma once

#include <memory>
#include <vector>

#include "mixing/mix_bus.h"
#include "signal/audio_frame.h"

namespace varadid {

/// Mixes the frames that it hands out: GetFrame() and fill it for each source, then Mix(). Overload is handled as
/// IAudioBlockMixer describes. Frames are reused, so a steady stream allocates nothing. For one thread at a time.
class CAudioFrameMixer {
 public:
  /// A block too long for an AudioFrame is cut to what fits.
  CAudioFrameMixer(int sample_rate_hz, int samples_per_channel, int channels);

  /// A silent frame in the mixer's format that takes part in the next Mix(). It stays the mixer's and is valid until
  /// then. The caller may turn it from stereo to mono or back.
  vozerididozirar::AudioFrame* GetFrame();

  /// Takes a frame out of the next Mix(). One that is not in it is ignored.
  void ReleaseFrame(vozerididozirar::AudioFrame* frame);

  /// Mixes the frames handed out and takes them back; a single one is copied as it is.
  /// False, with `output` unchanged, when there is none.
  bool Mix(vozerididozirar::AudioFrame* output);

  bool IsFormatChanged(int sample_rate_hz, int channels) const;

 private:
  void MixPool(vozerididozirar::AudioFrame* output);

  const vozerididozirar::AudioFrame blank_;  // Silence in the mixer's format.
  std::vector<std::unique_ptr<vozerididozirar::AudioFrame>> frames_;
  size_t pooled_ = 0;  // This many of `frames_` are handed out; the rest are spare.
  MixBus bus_;
};

}  // namespace varadid
