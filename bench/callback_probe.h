#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/audio_core.h"
#include "heap.h"

namespace bench {

/// The processor time and the allocations of the callbacks of one device thread.
class CallbackCosts {
 public:
  /// The room is made beforehand, so that measuring allocates nothing.
  explicit CallbackCosts(size_t expected_blocks) { times_ms_.reserve(expected_blocks); }

  int32_t Measure(auto callback) {
    const uint64_t allocations_before = ThreadAllocations();
    const double start_ms = ThreadProcessorMs();
    const int32_t result = callback();
    const double time_ms = ThreadProcessorMs() - start_ms;
    allocations_ += ThreadAllocations() - allocations_before;
    times_ms_.push_back(time_ms);
    return result;
  }

  double PercentileMs(double percent) {
    std::ranges::sort(times_ms_);
    return times_ms_.at(static_cast<size_t>(percent / 100 * static_cast<double>(times_ms_.size() - 1)));
  }
  double AllocationsPerBlock() const {
    return static_cast<double>(allocations_) / static_cast<double>(times_ms_.size());
  }

 private:
  static double ThreadProcessorMs() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
  }

  std::vector<double> times_ms_;
  uint64_t allocations_ = 0;
};

/// Stands between the devices and the core for its scope. For simulated time only, where threads take turns.
class CallbackProbe final : public vozerididozirar::AudioTransport {
 public:
  explicit CallbackProbe(size_t expected_blocks) : capture(expected_blocks), render(expected_blocks) {
    core_.SetExternalTransport(this);
  }
  ~CallbackProbe() override { core_.SetExternalTransport(nullptr); }

  int32_t Recording(int16_t* samples, uint32_t frames, uint8_t frame_bytes, uint8_t channels, uint32_t rate_hz,
                    uint32_t delay_ms, int32_t drift, uint32_t level, bool key_pressed, uint32_t& new_level) override {
    return capture.Measure([&] {
      return core_.Recording(samples, frames, frame_bytes, channels, rate_hz, delay_ms, drift, level, key_pressed,
                             new_level);
    });
  }

  int32_t NeedMorePlayData(uint32_t frames, uint8_t frame_bytes, uint8_t channels, uint32_t rate_hz, int16_t* samples,
                           uint32_t& delivered, int64_t* elapsed_ms, int64_t* ntp_ms) override {
    return render.Measure([&] {
      return core_.NeedMorePlayData(frames, frame_bytes, channels, rate_hz, samples, delivered, elapsed_ms, ntp_ms);
    });
  }

  CallbackCosts capture;
  CallbackCosts render;

 private:
  varadid::CAudioCore& core_ = *varadid::CAudioCore::Instance();
};

}  // namespace bench
