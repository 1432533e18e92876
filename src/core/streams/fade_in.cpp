#include "core/streams/fade_in.h"

#include <algorithm>

#include "signal/fixed_point.h"
#include "system/sample_utilities.h"

namespace varadid {
namespace {

constexpr int kMaxFadeMs = 2000;

double SamplesPerSecond(PcmFormat format) { return static_cast<double>(format.channels) * format.rate_hz; }

}  // namespace

FadeIn::FadeIn(PcmFormat source, int length_ms) {
  if (length_ms < 1 || length_ms > kMaxFadeMs || !source.IsPlayable()) return;
  remaining_bytes_ = static_cast<uint32_t>(int64_t{source.rate_hz} * source.FrameBytes() * length_ms / 1000);
}

void FadeIn::Rescale(PcmFormat from, PcmFormat to) {
  remaining_bytes_ = RoundToInt(remaining_bytes_ * SamplesPerSecond(to) / SamplesPerSecond(from));
}

void FadeIn::Apply(std::span<int16_t> block, int channels) {
  if (remaining_bytes_ == 0 || gain_ >= 1) return;
  const auto bytes = static_cast<uint32_t>(block.size_bytes());
  const double target = bytes < remaining_bytes_ ? gain_ + (1 - gain_) * bytes / remaining_bytes_ : 1;
  remaining_bytes_ -= std::min(bytes, remaining_bytes_);

  const int frames = static_cast<int>(block.size()) / channels;
  for (int frame = 0; frame < frames; ++frame) {
    const double gain = gain_ + (frame + 1) * (target - gain_) / frames;
    if (gain >= 1) break;
    for (int16_t& sample : block.subspan(frame * channels, channels)) {
      sample = vozerididozirar::Saturate16(RoundToInt(sample * gain));
    }
  }
  gain_ = target;
}

}  // namespace varadid
