#pragma once

#include <optional>
#include <span>

#include "processing/echo/adaptive_filter.h"
#include "processing/echo/delay_monitor.h"
#include "processing/echo/echo_metrics.h"
#include "processing/echo/noise_floor.h"
#include "processing/echo/residual_suppressor.h"

namespace vozerididozirar {
namespace echo_canceller {

/// The render signal, cut into blocks and transformed, waiting for its echo.
class FarQueue {
 public:
  /// The spectra of a block together with the one before it.
  struct Entry {
    Spectrum plain;
    Spectrum windowed;
  };

  bool valid() const { return samples_.valid() && blocks_.valid(); }
  void Clear();

  /// When the queue is full the oldest blocks go.
  void Write(std::span<const float> render);
  /// Silence when the queue is empty.
  Entry Read();
  int blocks() const { return blocks_.size(); }

  /// The samples rendered and not yet matched by captured ones. Reading does not lower it: the caller does, by frames.
  int system_delay() const { return system_delay_; }
  void set_system_delay(int samples) { system_delay_ = samples; }

  /// Drops blocks, or repeats old ones for a negative count. Returns the move that was possible.
  int Skip(int blocks);
  /// The same move without a change to the system delay: it follows a delay that lies outside the queue.
  int Shift(int blocks) { return blocks_.MoveReadPosition(blocks); }

 private:
  Queue<float, 448> samples_;  // Under two blocks left over, and the longest resampled call.
  Queue<Entry, 250> blocks_;
  int system_delay_ = 0;
};

struct Settings {
  EchoSuppressionLevel level = kEchoSuppressModerate;
  bool metrics = false;
  bool delay_logging = false;
  /// Align the far end by the caller's delay, rather than by the delay monitor.
  bool reported_delay = true;
  /// Chooses the tuning for a long filter, and the delay handling that goes with it. No switch clears it.
  bool extended_filter = true;
};

class Core {
 public:
  Core();

  /// False if there was no memory for it.
  bool valid() const;
  /// Forgets everything, the settings too. Must come before any audio.
  void Init(int rate_hz);

  /// Cleans the frame at `offset` of every band. `known_delay`, in samples, is how far to hold the far end back beyond
  /// the system delay. Works in place.
  void ProcessFrame(const float* const* near_bands, float* const* out_bands, int offset, int known_delay);

  int rate_multiple() const { return rate_multiple_; }
  int band_count() const { return band_count_; }
  bool echo_present() const { return stages_ && stages_->suppressor.echo_present(); }

  Settings settings;
  FarQueue far_queue;
  EchoMetrics metrics;
  DelayMonitor delay_monitor;

 private:
  struct Stages {
    Stages(const Kernels& kernels, int rate_multiple)
        : filter(kernels), noise(rate_multiple), suppressor(kernels, rate_multiple) {}

    std::array<TimeBuffer, kMaxBands> near_bands{};
    TimeBuffer error{};
    AdaptiveFilter filter;
    NoiseFloor noise;
    ResidualSuppressor suppressor;
  };

  void AlignFarEnd(int known_delay);
  void ProcessBlock(Stages& stages);
  Adaptation adaptation() const;

  const Kernels& kernels_ = SelectKernels();
  int rate_multiple_ = 1;
  int band_count_ = 1;
  int applied_delay_ = 0;  // The known delay, as far as the far queue has been shifted for it.
  std::array<FramingQueue<float>, kMaxBands> near_queues_;
  std::array<FramingQueue<float>, kMaxBands> out_queues_;
  std::optional<Stages> stages_;
};

}  // namespace echo_canceller

/// The signal path of the echo canceller: all but the handling of the reported delay and drift.
struct EchoCancellerCore : echo_canceller::Core {};

}  // namespace vozerididozirar
