#pragma once

#include <cstdint>

/// A slow model of the RTP clock estimator, step by step in double precision: a two-parameter recursive least-squares
/// line from local milliseconds to 90 kHz ticks, with a two-sided cumulative-sum detector of delay changes.
namespace test::reference {

class RtpClock {
 public:
  explicit RtpClock(int64_t start_ms) { Reset(start_ms); }

  void Reset(int64_t start_ms);
  void Update(int64_t now_ms, uint32_t timestamp);
  /// -1 while nothing is known.
  int64_t LocalTimeOf(uint32_t timestamp);

 private:
  int64_t Unwrapped(uint32_t timestamp);
  bool DelayChanged(double residual);

  double ticks_per_ms_ = 0, offset_ticks_ = 0;
  double p00_ = 0, p01_ = 0, p10_ = 0, p11_ = 0;
  int64_t start_ms_ = 0, previous_ms_ = 0;
  int64_t first_ticks_ = 0;
  int64_t wraps_ = 0;
  int64_t previous_ticks_ = -1;
  int64_t previous_timestamp_ = -1;
  bool first_after_reset_ = true;
  int packets_ = 0;
  double positive_sum_ = 0, negative_sum_ = 0;
};

}  // namespace test::reference
