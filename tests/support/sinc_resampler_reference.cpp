/*
 * PullResampler walks a fractional read index over a buffer and asks its source for another block
 * when the index reaches the end of the current one. PushSincResample turns that round: it points
 * `block` at the next input, then asks for one block of output, during which the source callback
 * copies the input in. A silent first load and a discarded priming run line the two up, so that
 * each later call pulls one block.
 */
#include "support/sinc_resampler_reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace test::reference {
namespace {

constexpr int kTaps = 32;
constexpr int kOffsets = 32;

class PullResampler {
 public:
  using Source = std::function<void(int frames, float* destination)>;

  PullResampler(double io_ratio, int request_frames, Source source)
      : ratio_(io_ratio), request_(request_frames), source_(std::move(source)), buffer_(request_frames + kTaps) {
    const double scale = 0.9 * std::min(1.0, 1 / io_ratio);
    // One row more than there are offsets, because the blend reads row k + 1 and k can be 31.
    for (int i = 0; i <= kOffsets; ++i) {
      for (int j = 0; j < kTaps; ++j) {
        const auto pre_sinc = static_cast<float>(std::numbers::pi * (j - kTaps / 2 - i / double{kOffsets}));
        const double x = (j - i / double{kOffsets}) / kTaps;
        const auto window = static_cast<float>(0.42 - 0.5 * std::cos(2 * std::numbers::pi * x) +
                                               0.08 * std::cos(4 * std::numbers::pi * x));
        kernel_[i][j] = pre_sinc == 0 ? static_cast<float>(window * scale)
                                      : static_cast<float>(window * std::sin(scale * pre_sinc) / pre_sinc);
      }
    }
    // The flush: an empty buffer and the regions of the first load.
    r0_ = kTaps / 2;
    UpdateRegions();
  }

  int ChunkSize() const { return static_cast<int>(block_ / ratio_); }

  void Resample(int frames, float* destination) {
    if (!primed_) {
      source_(request_, &buffer_[r0_]);
      primed_ = true;
    }
    while (frames > 0) {
      // The number of outputs whose read index is still below block_.
      const auto outputs = static_cast<int>(std::ceil((block_ - index_) / ratio_));
      for (int n = 0; n < outputs; ++n) {
        const double whole = std::floor(index_);
        const double offset = (index_ - whole) * kOffsets;
        const auto k = static_cast<int>(offset);
        const double factor = offset - k;
        float sum1 = 0;
        float sum2 = 0;
        for (int t = 0; t < kTaps; ++t) {
          const float in = buffer_[static_cast<size_t>(whole) + t];
          sum1 += in * kernel_[k][t];
          sum2 += in * kernel_[k + 1][t];
        }
        *destination++ = static_cast<float>((1 - factor) * sum1 + factor * sum2);
        index_ += ratio_;
        // The index is kept, so the next call goes on from here. When the block is used up too,
        // the load waits for that call.
        if (--frames == 0) return;
      }
      index_ -= block_;
      // Keeps the last 32 samples as history for the next block. r3_ and block_ are equal, so
      // taking block_ off the index matches this move.
      std::copy_n(&buffer_[r3_], kTaps, buffer_.begin());  // r1 is the start of the buffer.
      // The first load sits at 16, later ones at 32 behind the full history. With 480 frames
      // requested, block_ is 464 the first time and 480 from then on.
      if (r0_ == kR2) {
        r0_ = kTaps;
        UpdateRegions();
      }
      source_(request_, &buffer_[r0_]);
    }
  }

 private:
  static constexpr int kR2 = kTaps / 2;

  void UpdateRegions() {
    r3_ = r0_ + request_ - kTaps;
    block_ = r0_ + request_ - kTaps / 2 - kR2;  // r4 - r2
  }

  const double ratio_;
  const int request_;
  const Source source_;
  std::vector<float> buffer_;
  float kernel_[kOffsets + 1][kTaps];
  int r0_ = 0;
  int r3_ = 0;
  int block_ = 0;
  double index_ = 0;
  bool primed_ = false;
};

}  // namespace

std::vector<float> PushSincResample(std::span<const float> input, int source_frames, int destination_frames) {
  const float* block = nullptr;
  bool first_pass = true;
  PullResampler resampler(static_cast<double>(source_frames) / destination_frames, source_frames,
                          [&](int frames, float* destination) {
                            if (first_pass) {
                              std::fill_n(destination, frames, 0.0F);
                              first_pass = false;
                            } else {
                              std::copy_n(block, frames, destination);
                            }
                          });
  std::vector<float> output(input.size() / source_frames * destination_frames);
  std::vector<float> priming(resampler.ChunkSize() + 1);
  for (size_t at = 0; at < input.size() / source_frames; ++at) {
    block = &input[at * source_frames];
    // Runs through the silent load without asking for more. For 480 to 160 frames ChunkSize is 464
    // / 3, cut to 154, which leaves the index at 462; the next call gives one more output, then
    // loads the first real block.
    if (at == 0) resampler.Resample(resampler.ChunkSize(), priming.data());
    resampler.Resample(destination_frames, &output[at * destination_frames]);
  }
  return output;
}

}  // namespace test::reference
