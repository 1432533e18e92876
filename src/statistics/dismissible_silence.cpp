// The ranges of time in which a stream's silence is nobody's fault.

#include <algorithm>

#include "statistics/report_handler.h"
#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

// How long after its cause has ended a silence is still excused. The anchor's audio has the network to cross.
constexpr uint64_t kAnchorGraceS = 10;
constexpr uint64_t kUserGraceS = 5;

using Times = std::deque<uint64_t>;

/// Follows a state through one of the anchor's lists, and records each second at which it ends.
template <typename Begins, typename Ends>
void RecordEnds(const AnchorAudioInfo& anchor, const Uint32List& list, bool& state, Begins begins, Ends ends,
                Times& times) {
  for (size_t k = 0; k < list.size(); ++k) {
    if (!state) {
      state = begins(k);
    } else if (ends(k)) {
      times.push_back(static_cast<uint32_t>(anchor.endTime - list.size() + 1 + k));
      state = false;
    }
  }
}

void RecordFlagEnds(const AnchorAudioInfo& anchor, const Uint32List& flags, bool& state, Times& times) {
  const auto is_set = [&](size_t k) { return flags[k] == 1; };
  const auto is_clear = [&](size_t k) { return flags[k] == 0; };
  RecordEnds(anchor, flags, state, is_set, is_clear, times);
}

/// A pause is sound without voice, as judged by a detector that is switched on.
void RecordPauseEnds(const AnchorAudioInfo& anchor, bool& state, Times& times) {
  const auto has_voice = [&](size_t k) { return anchor.vadCount[k] != 0; };
  const auto pauses = [&](size_t k) {
    const bool has_sound = k < anchor.energy.size() && anchor.energy[k] != 0;
    const bool detector_off = k < anchor.vadEnable.size() && anchor.vadEnable[k] == 0;
    return !has_voice(k) && has_sound && !detector_off;
  };
  RecordEnds(anchor, anchor.vadCount, state, pauses, has_voice, times);
}

}  // namespace

int32_t CReportHandler::DismissibleSilenceFromAnchor(const AnchorAudioInfo* held) {
  Times times;
  RecordFlagEnds(*held, held->isMuted, anchor_muted_, times);
  RecordFlagEnds(*held, held->isInterrupted, anchor_interrupted_, times);
  RecordPauseEnds(*held, anchor_without_voice_, times);
  const std::string text = AddDismissibleRanges(std::move(times), kAnchorGraceS);
  AudioLog("%p, dismissible silence time: %s from anchor info", this, text.c_str());
  return 0;
}

int32_t CReportHandler::DismissibleSilenceFromUser(const ReportQueue& mute, const ReportQueue& stream_volume,
                                                   const ReportQueue& master_volume, int64_t offset) {
  const ReportClass& settings = classes_[k2s];
  const int64_t now = offset + settings.period_s * static_cast<int64_t>(settings.fires);
  Times times;
  const auto record_periods = [&](const ReportQueue& queue, uint64_t silencing_value) {
    for (size_t k = 0; k < queue.size(); ++k) {
      const auto periods_ago = static_cast<int64_t>(queue.size() - 1 - k);
      if (queue[k] == silencing_value) times.push_back(now - settings.period_s * periods_ago);
    }
  };
  record_periods(mute, 1);
  record_periods(stream_volume, 0);
  record_periods(master_volume, 0);
  const std::string text = AddDismissibleRanges(std::move(times), kUserGraceS);
  AudioLog("%p, dismissible silence time: %s from usr info, curTime %lld", this, text.c_str(), Lld(now));
  return 0;
}

// Returns the new ranges as text for the log.
std::string CReportHandler::AddDismissibleRanges(Times starts, uint64_t length_s) {
  std::sort(starts.begin(), starts.end());
  std::string text;
  for (const uint64_t start : starts) {
    dismissible_ranges_.push_back({start, start + length_s - 1});
    text += " [" + UInt64ToString(start) + " " + UInt64ToString(start + length_s) + "]";
  }
  std::stable_sort(dismissible_ranges_.begin(), dismissible_ranges_.end(),
                   [](const SilenceRange& a, const SilenceRange& b) { return a.start < b.start; });
  return text;
}

void CReportHandler::DropDismissibleRanges(uint64_t time) {
  while (!dismissible_ranges_.empty() && dismissible_ranges_.front().end < time) dismissible_ranges_.pop_front();
}

}  // namespace varadid
