#include "system/rtp_time.h"

#include <algorithm>

#include "system/clock.h"

namespace vozerididozirar {
namespace {

constexpr int64_t kTimestampRange = int64_t{1} << 32;
constexpr size_t kKeptReports = 2;

// Adds a half and truncates toward zero.
int64_t WholeMs(double time_ms) {
  const double rounded = time_ms + 0.5;
  return static_cast<int64_t>(rounded);
}

}  // namespace

bool RtpNtp_UpdateReports(uint32_t ntp_seconds, uint32_t ntp_fraction, uint32_t rtp_timestamp, RtcpReportList& reports,
                          bool& is_new) {
  is_new = false;
  if (ntp_seconds == 0 && ntp_fraction == 0) return false;
  is_new = std::none_of(reports.begin(), reports.end(), [&](const RtcpTimePair& report) {
    return report.ntp_seconds == ntp_seconds && report.ntp_fraction == ntp_fraction;
  });
  if (is_new) reports.push_front({ntp_seconds, ntp_fraction, rtp_timestamp});
  if (reports.size() > kKeptReports) reports.pop_back();
  return true;
}

int32_t RtpNtp_CompareWrap(uint32_t new_timestamp, uint32_t old_timestamp) {
  if (new_timestamp < old_timestamp) return static_cast<int32_t>(new_timestamp - old_timestamp) > 0 ? 1 : 0;
  return static_cast<int32_t>(old_timestamp - new_timestamp) > 0 ? -1 : 0;
}

bool RtpNtp_Unwrap(uint32_t new_timestamp, uint32_t old_timestamp, int64_t& unwrapped) {
  const int32_t wraps = RtpNtp_CompareWrap(new_timestamp, old_timestamp);
  if (wraps < 0) return false;
  unwrapped = new_timestamp + wraps * kTimestampRange;
  return true;
}

bool RtpNtp_Frequency(int64_t new_ntp_ms, uint32_t new_timestamp, int64_t old_ntp_ms, uint32_t old_timestamp,
                      double& frequency_khz) {
  if (new_ntp_ms <= old_ntp_ms || new_timestamp == old_timestamp) return false;
  frequency_khz = (new_timestamp - old_timestamp) / static_cast<double>(new_ntp_ms - old_ntp_ms);
  return true;
}

bool RtpNtp_ToLocalMs(uint32_t timestamp, const RtcpReportList& reports, int64_t& ntp_ms) {
  if (reports.size() < kKeptReports) return false;
  const RtcpTimePair& newer = reports.front();
  const RtcpTimePair& older = reports.back();
  const int64_t newer_ms = Clock::NtpToMs(newer.ntp_seconds, newer.ntp_fraction);
  const int64_t older_ms = Clock::NtpToMs(older.ntp_seconds, older.ntp_fraction);

  int64_t newer_ticks = 0;
  int64_t ticks = 0;
  double frequency_khz = 0;
  if (!RtpNtp_Unwrap(newer.rtp_timestamp, older.rtp_timestamp, newer_ticks) ||
      !RtpNtp_Frequency(newer_ms, newer.rtp_timestamp, older_ms, older.rtp_timestamp, frequency_khz) ||
      !RtpNtp_Unwrap(timestamp, older.rtp_timestamp, ticks)) {
    return false;
  }
  const double offset_ticks = static_cast<double>(newer_ticks) - frequency_khz * static_cast<double>(newer_ms);
  const double time_ms = (static_cast<double>(ticks) - offset_ticks) / frequency_khz;
  if (time_ms < -0.5 || time_ms >= 0x1p63) return false;
  ntp_ms = WholeMs(time_ms);
  return true;
}

void RtpClockEstimator::Reset(int64_t start_ms) {
  const ExclusiveGuard guard(*lock_);
  state_ = {.start_ms = start_ms, .previous_ms = start_ms};
}

void RtpClockEstimator::Update(int64_t now_ms, uint32_t timestamp) {
  constexpr int64_t kLongestGapMs = 10'000;
  const ExclusiveGuard guard(*lock_);
  if (now_ms - state_.previous_ms > kLongestGapMs) state_ = {.start_ms = now_ms, .previous_ms = now_ms};
  state_.previous_ms = now_ms;

  Line& line = state_.line;
  const auto time_ms = static_cast<double>(now_ms - state_.start_ms);
  const int64_t ticks = Unwrap(timestamp);
  if (state_.packet_count == 0) {
    line.offset_ticks = -line.ticks_per_ms * time_ms;
    state_.first_ticks = ticks;
  } else if (ticks < state_.previous_ticks) {
    return;
  }

  const double residual_ticks =
      static_cast<double>(ticks - state_.first_ticks) - line.ticks_per_ms * time_ms - line.offset_ticks;
  if (state_.detector.Detect(residual_ticks) && state_.packet_count >= kStartUpPackets) {
    line.p11 = kUnknownOffsetVariance;
  }
  line.Correct(time_ms, residual_ticks);
  state_.previous_ticks = ticks;
  state_.packet_count = std::min(state_.packet_count + 1, kStartUpPackets);
}

int64_t RtpClockEstimator::LocalTimeOf(uint32_t timestamp) {
  constexpr double kLeastTicksPerMs = 0.001;
  const ExclusiveGuard guard(*lock_);
  const int64_t ticks = Unwrap(timestamp);
  if (state_.packet_count == 0) return -1;
  if (state_.packet_count < kStartUpPackets) {
    return state_.previous_ms + WholeMs(static_cast<double>(ticks - state_.previous_ticks) / kNominalTicksPerMs);
  }
  const Line& line = state_.line;
  if (line.ticks_per_ms < kLeastTicksPerMs) return state_.start_ms;
  return state_.start_ms +
         WholeMs((static_cast<double>(ticks - state_.first_ticks) - line.offset_ticks) / line.ticks_per_ms);
}

int64_t RtpClockEstimator::Unwrap(uint32_t timestamp) {
  state_.wrap_count += RtpNtp_CompareWrap(timestamp, state_.previous_timestamp.value_or(timestamp));
  state_.previous_timestamp = timestamp;
  return timestamp + state_.wrap_count * kTimestampRange;
}

// The forgetting factor is 1: old packets count as much as new ones.
void RtpClockEstimator::Line::Correct(double time_ms, double residual_ticks) {
  const double a = p00 * time_ms + p01;
  const double b = p10 * time_ms + p11;
  const double denominator = time_ms * a + 1 + b;
  const double slope_gain = a / denominator;
  const double offset_gain = b / denominator;
  *this = {.ticks_per_ms = ticks_per_ms + slope_gain * residual_ticks,
           .offset_ticks = offset_ticks + offset_gain * residual_ticks,
           .p00 = p00 - (slope_gain * time_ms * p00 + slope_gain * p10),
           .p01 = p01 - (slope_gain * time_ms * p01 + slope_gain * p11),
           .p10 = p10 - (offset_gain * time_ms * p00 + offset_gain * p10),
           .p11 = p11 - (offset_gain * time_ms * p01 + offset_gain * p11)};
}

bool RtpClockEstimator::DelayChangeDetector::Detect(double residual_ticks) {
  constexpr double kResidualLimit = 7000;
  constexpr double kDrift = 6600;
  constexpr double kAlarm = 60'000;
  const double residual = std::clamp(residual_ticks, -kResidualLimit, kResidualLimit);
  positive_sum = std::max(positive_sum + residual - kDrift, 0.0);
  negative_sum = std::min(negative_sum + residual + kDrift, 0.0);
  if (positive_sum <= kAlarm && negative_sum >= -kAlarm) return false;
  *this = {};
  return true;
}

}  // namespace vozerididozirar
