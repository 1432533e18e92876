#pragma once

#include <memory>
#include <vector>

namespace vozerididozirar {

/// The source of a SincResampler.
class SincResamplerCallback {
 public:
  virtual ~SincResamplerCallback() = default;
  /// Writes exactly `frames` samples.
  virtual void ProvideInput(int frames, float* destination) = 0;
};

/// A windowed-sinc resampler for one channel at any ratio. It pulls its input in requests of a fixed size.
class SincResampler {
 public:
  static constexpr int kTaps = 32;
  /// The first request has to fill the second half of the kernel.
  static constexpr int kMinRequestFrames = kTaps / 2;

  /// `io_ratio` is the input rate over the output rate. `callback` must outlive the resampler.
  SincResampler(double io_ratio, int request_frames, SincResamplerCallback* callback);
  ~SincResampler();

  /// Produces exactly `frames` samples, asking for input as often as that takes.
  void Resample(int frames, float* destination);

  /// The output frames that can be had from a single request.
  int ChunkSize() const;

  /// Forgets all input.
  void Flush();

  /// Changes the ratio without a break in the stream.
  void SetRatio(double io_ratio);

  int request_frames() const { return request_frames_; }

 private:
  class Kernel;

  int Produce(int max_frames, float* destination);
  void LoadNextRequest();

  double io_ratio_;
  SincResamplerCallback* const callback_;
  const int request_frames_;
  const std::unique_ptr<Kernel> kernel_;

  // A request lands behind the last kTaps samples of the one before; the first lands behind half a kernel of silence.
  std::vector<float> input_;
  int block_size_ = 0;   // The kernel can start at this many places of `input_` before the next request is due.
  double position_ = 0;  // Where it starts for the next output.
  bool primed_ = false;
};

}  // namespace vozerididozirar
