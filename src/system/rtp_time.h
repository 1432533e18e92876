#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "system/rw_lock.h"

namespace vozerididozirar {

/// The NTP time and the RTP timestamp of one moment, from a sender report.
struct RtcpTimePair {
  uint32_t ntp_seconds = 0;
  uint32_t ntp_fraction = 0;
  uint32_t rtp_timestamp = 0;
};

/// The two newest reports, the newer one first. Its owner guards it.
using RtcpReportList = std::deque<RtcpTimePair>;

/// False for a report without an NTP time. One that the list already holds changes nothing.
bool RtpNtp_UpdateReports(uint32_t ntp_seconds, uint32_t ntp_fraction, uint32_t rtp_timestamp, RtcpReportList& reports,
                          bool& is_new);
/// 1 when the timestamp wrapped forward between the two, -1 when backward, else 0.
int32_t RtpNtp_CompareWrap(uint32_t new_timestamp, uint32_t old_timestamp);
/// False for a backward wrap.
bool RtpNtp_Unwrap(uint32_t new_timestamp, uint32_t old_timestamp, int64_t& unwrapped);
/// False unless both the time and the timestamp moved on.
bool RtpNtp_Frequency(int64_t new_ntp_ms, uint32_t new_timestamp, int64_t old_ntp_ms, uint32_t old_timestamp,
                      double& frequency_khz);
/// The NTP time of `timestamp`, on the line through two reports.
bool RtpNtp_ToLocalMs(uint32_t timestamp, const RtcpReportList& reports, int64_t& ntp_ms);

/// Learns how a sender's 90 kHz timestamps relate to the local clock, by recursive least squares. Any thread may call.
class RtpClockEstimator {
 public:
  explicit RtpClockEstimator(int64_t start_ms) : state_{.start_ms = start_ms, .previous_ms = start_ms} {}

  void Reset(int64_t start_ms);
  /// A timestamp arrived at `now_ms`. Reordered ones are ignored, and a gap of over ten seconds starts afresh.
  void Update(int64_t now_ms, uint32_t timestamp);
  /// -1 before the first Update.
  int64_t LocalTimeOf(uint32_t timestamp);

 private:
  static constexpr double kNominalTicksPerMs = 90;
  static constexpr double kUnknownOffsetVariance = 1e10;
  static constexpr uint32_t kStartUpPackets = 2;

  // ticks = ticks_per_ms * time + offset_ticks, and the covariance of the two.
  struct Line {
    void Correct(double time_ms, double residual_ticks);

    double ticks_per_ms = kNominalTicksPerMs;
    double offset_ticks = 0;
    double p00 = 1, p01 = 0, p10 = 0, p11 = kUnknownOffsetVariance;
  };

  // A two-sided cumulative sum of the residuals.
  struct DelayChangeDetector {
    bool Detect(double residual_ticks);

    double positive_sum = 0;
    double negative_sum = 0;
  };

  struct State {
    int64_t start_ms;
    int64_t previous_ms;
    Line line{};
    DelayChangeDetector detector{};
    uint32_t packet_count = 0;  // Counted up to kStartUpPackets.
    int64_t first_ticks = 0;
    int64_t previous_ticks = 0;
    std::optional<uint32_t> previous_timestamp{};
    int32_t wrap_count = 0;
  };

  int64_t Unwrap(uint32_t timestamp);

  const std::unique_ptr<RWLockWrapper> lock_ = RWLockWrapper::NewRWLock();
  State state_;
};

}  // namespace vozerididozirar
