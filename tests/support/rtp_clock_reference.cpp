/*
 * Update makes one least-squares step per packet through local time and unwrapped timestamp, and
 * LocalTimeOf reads the fitted line backwards to turn a timestamp into local milliseconds. Both
 * call Unwrapped and share its wrap count, so a lookup changes the state that the next update
 * starts from.
 */
#include "support/rtp_clock_reference.h"

#include <algorithm>

namespace test::reference {
namespace {

constexpr int kStartUpUpdates = 2;
constexpr double kUncertainOffset = 1e10;
constexpr double kForgetting = 1.0;

}  // namespace

void RtpClock::Reset(int64_t start_ms) {
  start_ms_ = previous_ms_ = start_ms;
  first_ticks_ = 0;
  ticks_per_ms_ = 90;
  offset_ticks_ = 0;
  p00_ = 1, p01_ = 0, p10_ = 0, p11_ = kUncertainOffset;
  first_after_reset_ = true;
  previous_ticks_ = previous_timestamp_ = -1;
  wraps_ = 0;
  packets_ = 0;
  positive_sum_ = negative_sum_ = 0;
}

int64_t RtpClock::Unwrapped(uint32_t timestamp) {
  if (previous_timestamp_ >= 0) {
    const auto previous = static_cast<uint32_t>(previous_timestamp_);
    // The signed 32-bit difference tells a wrap from a step back: from 0xFFFFFFF0 to 0x10 it is
    // +0x20 although the value fell, so the count goes up. The opposite step takes it down again.
    if (timestamp<previous&& static_cast<int32_t>(timestamp - previous)> 0) ++wraps_;
    if (timestamp >= previous && static_cast<int32_t>(previous - timestamp) > 0) --wraps_;
  }
  previous_timestamp_ = timestamp;
  return timestamp + wraps_ * (int64_t{1} << 32);
}

bool RtpClock::DelayChanged(double residual) {
  const double r = std::clamp(residual, -7000.0, 7000.0);
  // A clamped residual adds at most 7000 - 6600 = 400, so the sum passes 60000 on the 151st such
  // packet at the earliest, and a single outlier cannot trigger it.
  positive_sum_ = std::max(positive_sum_ + r - 6600, 0.0);
  negative_sum_ = std::min(negative_sum_ + r + 6600, 0.0);
  if (positive_sum_ > 60000 || negative_sum_ < -60000) {
    positive_sum_ = negative_sum_ = 0;
    return true;
  }
  return false;
}

void RtpClock::Update(int64_t now_ms, uint32_t timestamp) {
  if (now_ms - previous_ms_ > 10000) {
    Reset(now_ms);
  } else {
    previous_ms_ = now_ms;
  }
  const auto t = static_cast<double>(now_ms - start_ms_);
  const int64_t u = Unwrapped(timestamp);
  if (previous_ticks_ >= 0 && u < previous_ticks_) return;
  if (first_after_reset_) {
    offset_ticks_ = -ticks_per_ms_ * t;
    // Kept whole: after a reset the wrap count is 0, so this is the timestamp itself unless a lookup before the first
    // update saw a wrap, where 32 bits would put the line 2^32 ticks off.
    first_ticks_ = u;
    first_after_reset_ = false;
  }
  const double residual = static_cast<double>(u - first_ticks_) - ticks_per_ms_ * t - offset_ticks_;
  // DelayChanged stands first so that its sums advance during start-up too. The large p11_ lets
  // the offset move quickly to a new delay.
  if (DelayChanged(residual) && packets_ >= kStartUpUpdates) p11_ = kUncertainOffset;

  const double a = p00_ * t + p01_;
  const double b = p10_ * t + p11_;
  const double d = t * a + kForgetting + b;
  const double k0 = a / d;
  const double k1 = b / d;
  ticks_per_ms_ += k0 * residual;
  offset_ticks_ += k1 * residual;
  // All four are worked out from the old values before the first is stored.
  const double p00 = (p00_ - (k0 * t * p00_ + k0 * p10_)) / kForgetting;
  const double p01 = (p01_ - (k0 * t * p01_ + k0 * p11_)) / kForgetting;
  const double p10 = (p10_ - (k1 * t * p00_ + k1 * p10_)) / kForgetting;
  const double p11 = (p11_ - (k1 * t * p01_ + k1 * p11_)) / kForgetting;
  p00_ = p00, p01_ = p01, p10_ = p10, p11_ = p11;

  previous_ticks_ = u;
  if (packets_ < kStartUpUpdates) ++packets_;
}

int64_t RtpClock::LocalTimeOf(uint32_t timestamp) {
  const auto u = static_cast<double>(Unwrapped(timestamp));
  if (packets_ == 0) return -1;
  if (packets_ < kStartUpUpdates) {
    // One packet gives no slope, so the nominal 90 ticks per ms count from it: 900 ticks later is
    // 10 ms later.
    return previous_ms_ + static_cast<int64_t>((u - static_cast<double>(previous_ticks_)) / 90 + 0.5);
  }
  if (ticks_per_ms_ < 0.001) return start_ms_;
  return start_ms_ +
         static_cast<int64_t>((u - static_cast<double>(first_ticks_) - offset_ticks_) / ticks_per_ms_ + 0.5);
}

}  // namespace test::reference
