#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "system/critical_section.h"

namespace varadid {

/// Notices that the callbacks of a running stream have stopped.
class StallDetector {
 public:
  /// What the count at the end of the first window is compared with: that at its start, or the one stored before.
  enum class FirstWindow { kFromCurrentCount, kFromStoredCount };

  explicit StallDetector(FirstWindow first_window) : first_window_(first_window) {}

  /// The ms without a callback, once per stall: the stream must move again before it is reported again.
  std::optional<uint32_t> Check(bool active, uint32_t count);
  void Reset() { *this = StallDetector(first_window_); }

 private:
  FirstWindow first_window_;
  std::optional<uint32_t> window_start_ms_;
  uint32_t count_at_start_ = 0;
  bool progressed_ = true;
};

/// Judges a stream, period by period, by whether its 10 ms blocks keep pace with the clock.
class StreamHealth {
 public:
  struct Period {
    int32_t counted_ms;  ///< The audio in the period's blocks.
    int32_t elapsed_ms;
    bool good;
  };

  /// Ends the period and starts the next. An inactive stream's verdict stays as it is.
  Period Judge(bool active, uint32_t count, bool has_energy);
  void Reset(uint32_t count);

  /// One bad period is forgiven.
  const char* Verdict() const { return bad_periods_ < 2 ? "OK" : "Not OK"; }

 private:
  uint32_t start_ms_ = 0;
  uint32_t start_count_ = 0;
  uint32_t bad_periods_ = 0;
};

/// The running picture of the recording, playout, loopback and pushed streams: writes their status to the log, and
/// tells when one has stalled. Any thread may call; the Count operations, which the audio threads use, take no lock.
class CAudioDeviceMonitor {
 public:
  struct RecordStatus {
    bool recording = false;
    uint32_t rate_hz = 0;
    uint32_t count = 0;
    uint32_t max_energy = 0;
    bool muted = false;
  };
  struct PlayoutStatus {
    bool playing = false;
    int32_t current_mode = 0;  ///< The modes are those of a phone's audio system; 0 here.
    int32_t expected_mode = 0;
    uint32_t rate_hz = 0;
    uint32_t count = 0;
    uint32_t max_energy = 0;
  };
  struct LoopbackStatus {
    bool loopbacking = false;
    int32_t default_rate_hz = 0;
    int32_t selected_rate_hz = 0;
    uint32_t count = 0;
    uint32_t default_max_energy = 0;
    uint32_t selected_max_energy = 0;
  };
  struct OuterPushStatus {
    bool pushing = false;
    int32_t rate_hz = 0;
    int32_t channels = 0;
    uint32_t count = 0;
    uint32_t max_energy = 0;
  };
  /// The queues for which a silent frame may have to stand in.
  enum DummySource { kDefaultLoopback, kSelectedLoopback, kPushedAudio, kDummySources };

  CAudioDeviceMonitor();

  /// The core gives these once a second. The setters return true.
  bool SetRecordStatus(const RecordStatus& status) { return Store(status, record_); }
  bool SetPlayoutStatus(const PlayoutStatus& status) { return Store(status, playout_); }
  bool SetLoopbackStatus(const LoopbackStatus& status) { return Store(status, loopback_); }
  bool SetOuterPushStatus(const OuterPushStatus& status) { return Store(status, push_); }
  void AppendEnergies(uint32_t record_energy, uint32_t playout_energy);

  /// A "block" is a callback that came far too late.
  void CountRecordBlock() { ++record_blocks_; }
  void CountPlayoutBlock() { ++playout_blocks_; }
  void CountLoopbackBlock() { ++loopback_blocks_; }
  void CountRenderNoData() { ++empty_render_pulls_; }
  void CountDummyData(DummySource source) { ++dummy_frames_[source]; }

  /// These start afresh from the given callback counts.
  void ResetRecordAndPlayout(uint32_t record_count, uint32_t playout_count);
  void ResetLoopback(uint32_t count);
  void ResetOuterPush(uint32_t count);

  /// True, once, when an active stream's count has stood still for more than 3 s.
  bool CheckRecordingError(bool active, uint32_t count) { return Check("Recording", record_stall_, active, count); }
  bool CheckPlayoutError(bool active, uint32_t count) { return Check("Playout", playout_stall_, active, count); }
  bool CheckLoopbackError(bool active, uint32_t count) { return Check("Loopback", loopback_stall_, active, count); }
  /// True, once, when the playout's mode has come to differ from the expected one.
  bool CheckModeChange();

  /// Each judges and logs the time since its last call. The first covers the playout too.
  void OnLogRecordStatus();
  void OnLogLoopbackStatus();
  void OnLogOuterDataPushStatus();
  void LogEnergyHistory();

  static void TrimSpaces(std::string& text);

 private:
  template <typename Status>
  bool Store(const Status& status, Status& field) {
    const CCountedLockGuard guard(lock_);
    field = status;
    return true;
  }
  bool Check(const char* stream_name, StallDetector& detector, bool active, uint32_t count);
  void OnLogPlayoutStatus();

  std::atomic<uint32_t> record_blocks_ = 0;
  std::atomic<uint32_t> playout_blocks_ = 0;
  std::atomic<uint32_t> loopback_blocks_ = 0;
  std::atomic<uint32_t> empty_render_pulls_ = 0;
  std::atomic<uint32_t> dummy_frames_[kDummySources] = {};

  CCountedLock lock_;  // Guards the rest.
  RecordStatus record_;
  PlayoutStatus playout_;
  LoopbackStatus loopback_;
  OuterPushStatus push_;
  StallDetector record_stall_{StallDetector::FirstWindow::kFromCurrentCount};
  StallDetector playout_stall_{StallDetector::FirstWindow::kFromCurrentCount};
  StallDetector loopback_stall_{StallDetector::FirstWindow::kFromStoredCount};
  StreamHealth record_health_;
  StreamHealth playout_health_;
  StreamHealth loopback_health_;
  StreamHealth push_health_;
  bool modes_differed_ = false;
  std::string record_energies_;
  std::string playout_energies_;
};

}  // namespace varadid
