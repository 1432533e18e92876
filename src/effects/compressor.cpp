/*
 * Applies a dynamic range compressor in place to interleaved 16-bit audio. Each channel has its
 * own core, whose state carries on from call to call. Process() rebuilds the cores when the rate
 * or channel count changes, then feeds them short pieces through a fixed buffer.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "effects/compressor_core.h"
#include "effects/effect_base.h"
#include "effects/effects.h"
#include "signal/fixed_point.h"

namespace varadid {
namespace {

class CCompressor final : public EffectBase<ICompressor> {
 public:
  int Process(int16_t* samples, int frames, int sample_rate_hz, int channels, int /*bits_per_sample*/) override {
    if (!IsEnabled() || !samples || !IsEffectRate(sample_rate_hz) || channels < 1 || channels > kMaxChannels) return 0;
    if (sample_rate_hz != sample_rate_hz_ || channels != std::ssize(cores_)) {
      sample_rate_hz_ = sample_rate_hz;
      // The resize must come before Reset(), which initialises just the cores that exist. Channels
      // that were there before start afresh too.
      cores_.resize(channels);
      Reset();
    }
    // 1000 frames run as 480, 480 and 40.
    for (; frames > 0; frames -= kPieceFrames) {
      const int piece = std::min(frames, kPieceFrames);
      for (int channel = 0; channel < channels; ++channel) Compress(samples + channel, piece, cores_[channel]);
      samples += piece * channels;
    }
    return 0;
  }

  void Reset() override {
    const CompressorSettings settings = {.sampleRate = sample_rate_hz_,
                                         .thresholdDb = -6,
                                         .makeupFlag = 0,
                                         .ratioIndex = 2,
                                         .knee = 1,
                                         .releaseMs = 200,
                                         .attackMs = 5};
    // Before the first accepted Process() call there are no cores, so the initial rate of 0 does
    // not reach cmp_init(), which divides by it.
    for (CompressorState& core : cores_) cmp_init(core, settings);
  }

  bool IsCreated() override { return IsEnabled(); }

 private:
  static constexpr int kMaxChannels = 255;
  static constexpr int kPieceFrames = 480;

  void Compress(int16_t* channel, int frames, CompressorState& core) {
    // One core per channel makes this the distance between samples of a channel: in stereo, the
    // second reads 1, 3, 5.
    const size_t stride = cores_.size();
    int32_t work[kPieceFrames];
    for (int i = 0; i < frames; ++i) work[i] = channel[i * stride];
    cmp_process(work, frames, core);
    // The core works in 32 bits and may exceed the 16-bit range, where plain narrowing would wrap
    // around.
    for (int i = 0; i < frames; ++i) channel[i * stride] = vozerididozirar::Saturate16(work[i]);
  }

  std::vector<CompressorState> cores_;
  int sample_rate_hz_ = 0;
};

}  // namespace

ICompressor* CreateCompressor() { return new (std::nothrow) CCompressor; }

}  // namespace varadid
