#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "statistics/anchor_audio_info.h"

namespace varadid {

using ReportQueue = std::deque<uint64_t>;                  ///< One value a period, the oldest first.
using StaticsReport = std::map<std::string, std::string>;  ///< Texts by report name.

/// Anchor seconds, both included, in which silence has an innocent reason.
struct SilenceRange {
  uint64_t start;
  uint64_t end;
};
using SilenceRanges = std::deque<SilenceRange>;

inline std::string UInt64ToString(uint64_t value) { return std::to_string(value); }

/// Appends "size:2,k4:5,k2:7": each value is labelled with its age, counted in periods of `factor` seconds.
int32_t DequeToString(const ReportQueue& queue, std::string& text, int32_t factor);

/// The recent history of one stream's counters, some 20 seconds of it, and what is known of the stream's anchor.
/// It has no lock: the statistics module's guards it.
class CReportHandler {
 public:
  CReportHandler();
  virtual ~CReportHandler() = default;

  /// True once per period, on a grid that starts at construction: who is late by several periods gets several.
  bool Is1sReportDue(uint32_t now_ms) { return classes_[k1s].IsDue(now_ms); }
  bool Is2sReportDue(uint32_t now_ms) { return classes_[k2s].IsDue(now_ms); }
  bool Is4sReportDue(uint32_t now_ms) { return classes_[k4s].IsDue(now_ms); }
  bool Is20sReportDue(uint32_t now_ms) { return classes_[k20s].IsDue(now_ms); }
  bool IsQualityLevelReportDue(uint32_t now_ms) { return classes_[kQualityLevel].IsDue(now_ms); }

  /// A full queue drops its oldest value.
  int32_t Push1sReport(uint32_t key, uint64_t value) { return Push(k1s, key, value); }
  int32_t Push2sReport(uint32_t key, uint64_t value) { return Push(k2s, key, value); }
  int32_t Push4sReport(uint32_t key, uint64_t value);
  int32_t Push20sReport(uint32_t key, uint64_t value) { return Push(k20s, key, value); }
  int32_t PushQualityLevelData(uint32_t key, uint64_t value);

  /// -1, and `queue` unchanged, when nothing was ever pushed for the key.
  int32_t GetReportQueue(uint32_t key, ReportQueue& queue) const;
  /// Outlasts the reports that empty the key's queue. 0 when there never was a value.
  uint64_t LastPushed(uint32_t key) const;

  /// Moves every queue into `report`, as text.
  int32_t FillReport(StaticsReport& report);

  /// How many 4-second windows of render silence there have been.
  uint64_t GetRenderSilenceUnitCount() const { return render_silence_units_; }

  /// The anchor second at which the first of those windows began.
  int64_t GetAnchorTimeOffset() const { return anchor_time_offset_; }
  void SetAnchorTimeOffset(int64_t offset) { anchor_time_offset_ = offset; }
  AnchorAudioInfo* GetAnchorInfo() { return &anchor_info_; }

  /// Adds a range after each end of a mute, an interruption or a pause of the anchor.
  int32_t DismissibleSilenceFromAnchor(const AnchorAudioInfo* held);
  /// Adds a range after each 2-second period in which the listener had the stream muted or turned down to 0.
  int32_t DismissibleSilenceFromUser(const ReportQueue& mute, const ReportQueue& stream_volume,
                                     const ReportQueue& master_volume, int64_t offset);
  void GetDismissibleRanges(SilenceRanges& ranges) const { ranges = dismissible_ranges_; }
  /// Drops the leading ranges that end before `time`.
  void DropDismissibleRanges(uint64_t time);

 private:
  enum ClassId { k1s, k2s, k4s, k20s, kQualityLevel, kClasses };

  /// The keys that are sampled with one period.
  struct ReportClass {
    bool IsDue(uint32_t now_ms);

    int32_t period_s;
    size_t capacity;
    uint64_t drops_per_log;
    uint32_t last_fire_ms = 0;
    uint64_t fires = 0;
    uint64_t drops = 0;
    std::map<uint32_t, ReportQueue> queues{};
  };

  void InitKeyNames();
  int32_t Push(ClassId id, uint32_t key, uint64_t value);
  void FillClass(ClassId id, StaticsReport& report);
  void LogQualityLevels(const char* moment);
  std::string AddDismissibleRanges(std::deque<uint64_t> starts, uint64_t length_s);

  std::array<ReportClass, kClasses> classes_;
  std::map<uint32_t, std::string> key_names_;
  std::map<uint32_t, uint64_t> last_pushed_;
  uint64_t render_silence_units_ = 0;

  int64_t anchor_time_offset_ = 0;
  AnchorAudioInfo anchor_info_;
  bool anchor_muted_ = false;
  bool anchor_interrupted_ = false;
  bool anchor_without_voice_ = false;
  SilenceRanges dismissible_ranges_;  // Sorted by start.
};

}  // namespace varadid
