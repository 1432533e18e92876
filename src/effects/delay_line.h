#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace varadid {

/// The last `length` samples of a signal, at least one; silence at first.
class DelayLine {
 public:
  explicit DelayLine(size_t length = 1) : samples_(std::max<size_t>(length, 1)) {}

  /// The sample pushed `age` pushes ago, from 1 to the length.
  float Read(size_t age) const { return samples_[next_ >= age ? next_ - age : next_ + samples_.size() - age]; }
  float Oldest() const { return samples_[next_]; }

  void Push(float sample) {
    samples_[next_] = sample;
    if (++next_ == samples_.size()) next_ = 0;
  }

  void Clear() { std::fill(samples_.begin(), samples_.end(), 0.0f); }

 private:
  std::vector<float> samples_;
  size_t next_ = 0;
};

/// A one-pole low-pass. A coefficient of 0 passes everything.
struct Damper {
  float Process(float sample) { return state = (state - sample) * coefficient + sample; }

  float coefficient = 0;
  float state = 0;
};

}  // namespace varadid
