#include "signal/resampler/sinc_resampler.h"

#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "signal/sum_lanes.h"
#include "system/aligned_memory.h"
#include "system/checks.h"
#include "system/cpu_features.h"

namespace vozerididozirar {
namespace {

constexpr int kTaps = SincResampler::kTaps;

float DotProduct(const float* input, const float* taps) {
  float sum = 0;
  for (int t = 0; t < kTaps; ++t) sum += input[t] * taps[t];
  return sum;
}

/// `taps` is aligned to 16 bytes.
float DotProductSse(const float* input, const float* taps) {
  __m128 lanes = _mm_mul_ps(_mm_loadu_ps(input), _mm_load_ps(taps));
  for (int t = 4; t < kTaps; t += 4)
    lanes = _mm_add_ps(lanes, _mm_mul_ps(_mm_loadu_ps(input + t), _mm_load_ps(taps + t)));
  return SumLanes(lanes);
}

double Blackman(double x) {
  return 0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) + 0.08 * std::cos(4 * std::numbers::pi * x);
}

}  // namespace

/// The low-pass filter, tabulated at kOffsets positions between two input samples.
class SincResampler::Kernel {
 public:
  explicit Kernel(double io_ratio) {
    for (int row = 0; row <= kOffsets; ++row) {
      const double offset = static_cast<double>(row) / kOffsets;
      for (int tap = 0; tap < kTaps; ++tap) {
        pre_sinc_[row * kTaps + tap] = static_cast<float>(std::numbers::pi * (tap - kTaps / 2.0 - offset));
        window_[row * kTaps + tap] = static_cast<float>(Blackman((tap - offset) / kTaps));
      }
    }
    SetRatio(io_ratio);
  }

  void SetRatio(double io_ratio) {
    // The cut-off lies a little under the lower Nyquist frequency, because so short a filter falls off slowly.
    const double scale = 0.9 * std::min(1.0, 1 / io_ratio);
    for (int i = 0; i < kTableSize; ++i) {
      const double sinc = pre_sinc_[i] == 0 ? scale : std::sin(scale * pre_sinc_[i]) / pre_sinc_[i];
      taps_[i] = static_cast<float>(window_[i] * sinc);
    }
  }

  /// The signal at `fraction` of a sample past the middle of the kTaps samples at `input`.
  float Interpolate(const float* input, double fraction) const {
    const double offset = fraction * kOffsets;
    const int row = static_cast<int>(offset);
    const double factor = offset - row;
    const float first = Convolve(input, row);
    // Simple ratios, such as 3:2, land on a row every time.
    if (factor == 0) return first;
    return static_cast<float>((1 - factor) * first + factor * Convolve(input, row + 1));
  }

 private:
  static constexpr int kOffsets = 32;
  static constexpr int kTableSize = (kOffsets + 1) * kTaps;  // One more row, so that each has a next.

  float Convolve(const float* input, int row) const {
    const float* taps = &taps_[row * kTaps];
    return use_sse_ ? DotProductSse(input, taps) : DotProduct(input, taps);
  }

  const bool use_sse_ = CpuFeatureProbe(kCpuFeatureSse2) != 0;
  const AlignedArray<float> taps_ = MakeAlignedArray<float>(kTableSize, alignof(__m128));
  // What does not depend on the ratio.
  std::array<float, kTableSize> pre_sinc_{};
  std::array<float, kTableSize> window_{};
};

SincResampler::SincResampler(double io_ratio, int request_frames, SincResamplerCallback* callback)
    : io_ratio_(io_ratio),
      callback_(callback),
      request_frames_(request_frames),
      kernel_(std::make_unique<Kernel>(io_ratio)) {
  RAVO_CHECK_GE(request_frames, kMinRequestFrames);
  Flush();
}

SincResampler::~SincResampler() = default;

void SincResampler::Resample(int frames, float* destination) {
  if (!primed_) {
    callback_->ProvideInput(request_frames_, &input_[kTaps / 2]);
    primed_ = true;
  }
  // Input is requested only when an output needs it, which lets PushSincResampler count on one request per block.
  int produced = Produce(frames, destination);
  while (produced < frames) {
    LoadNextRequest();
    produced += Produce(frames - produced, destination + produced);
  }
}

/// Produces what the loaded input allows, and returns how much.
int SincResampler::Produce(int max_frames, float* destination) {
  const double available = std::ceil((block_size_ - position_) / io_ratio_);
  const int frames = static_cast<int>(std::max(0.0, std::min<double>(available, max_frames)));
  double position = position_;
  for (int i = 0; i < frames; ++i) {
    const int start = static_cast<int>(position);
    destination[i] = kernel_->Interpolate(&input_[start], position - start);
    position += io_ratio_;
  }
  position_ = position;
  return frames;
}

void SincResampler::LoadNextRequest() {
  position_ -= block_size_;
  std::memmove(input_.data(), &input_[block_size_], kTaps * sizeof(float));
  block_size_ = request_frames_;
  callback_->ProvideInput(request_frames_, &input_[kTaps]);
}

int SincResampler::ChunkSize() const { return static_cast<int>(block_size_ / io_ratio_); }

void SincResampler::Flush() {
  input_.assign(request_frames_ + kTaps, 0);
  block_size_ = request_frames_ - kTaps / 2;
  position_ = 0;
  primed_ = false;
}

void SincResampler::SetRatio(double io_ratio) {
  if (std::abs(io_ratio - io_ratio_) < std::numeric_limits<double>::epsilon()) return;
  io_ratio_ = io_ratio;
  kernel_->SetRatio(io_ratio);
}

}  // namespace vozerididozirar
