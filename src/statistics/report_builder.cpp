// Turns a stream's history into its report, and works out how much of its silence was a fault of the transmission.

#include <algorithm>

#include "statistics/core_statics.h"
#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

constexpr uint32_t kWindowS = 4;
constexpr uint64_t kWindowMs = kWindowS * 1000;
// Marks a slot that holds no sample. It is above kWindowMs, so it has to be told apart from a
// silent window explicitly.
constexpr uint64_t kNeverWritten = UINT64_MAX;

uint32_t Size(const auto& list) { return static_cast<uint32_t>(list.size()); }

ReportQueue QueueOf(const CReportHandler& handler, uint32_t key) {
  ReportQueue queue;
  handler.GetReportQueue(key, queue);
  return queue;
}

int32_t IsInDismissibleRange(const SilenceRanges& ranges, uint64_t time) {
  for (const auto& [start, end] : ranges) {
    // Both ends belong to the range: [100, 109] excuses 109 but not 110.
    if (time < start || time > end) continue;
    AudioLog("meet dismissible silence time [%llu, %llu], at %llu,", Llu(start), Llu(end), Llu(time));
    return 1;
  }
  return 0;
}

/// 1 when nothing at the anchor explains silence in the window that ends with entry `index`.
int32_t CountSilenceAgainstAnchor(const AnchorAudioInfo* held, uint32_t index) {
  // Looks at four entries, index - 3 to index, so index must be at least 3 and inside every list.
  // AnchorCovers has to confirm this first.
  const auto any = [index](const Uint32List& list, auto predicate) {
    return std::any_of(list.begin() + (index + 1 - kWindowS), list.begin() + (index + 1), predicate);
  };
  const auto is_set = [](uint32_t flag) { return flag == 1; };
  // The order decides. A mute or an interruption excuses the window whatever else was measured;
  // after that, a vadEnable of 2 or more, or any frame with voice, counts against the
  // transmission.
  if (any(held->isMuted, is_set) || any(held->isInterrupted, is_set)) return 0;
  if (any(held->vadEnable, [](uint32_t state) { return state >= 2; })) return 1;
  if (any(held->vadCount, [](uint32_t frames) { return frames != 0; })) return 1;
  // Without voice, sound alone excuses the silence: energies 0 0 500 0 give 0, while four zeros
  // give 1. UINT32_MAX is not taken as sound.
  return any(held->energy, [](uint32_t energy) { return energy != 0 && energy != UINT32_MAX; }) ? 0 : 1;
}

/// Judges the 4-second windows of one stream's render silence.
class SilenceJudge {
 public:
  // The queues and ranges are copied here, but the anchor information is only referenced. Build
  // the judge after the merge and after the new ranges are added, and use it before the consumed
  // seconds are dropped.
  SilenceJudge(uint64_t stream_id, CReportHandler& handler)
      : id_(Llu(stream_id)),
        anchor_(*handler.GetAnchorInfo()),
        offset_(handler.GetAnchorTimeOffset()),
        windows_ever_(handler.GetRenderSilenceUnitCount()),
        silence_ms_(QueueOf(handler, a_render_silence_time)),
        lag_ms_(QueueOf(handler, a_render_lag_time_200)),
        stream_counts_(QueueOf(handler, a_render_stm_cnt)),
        interruptions_(QueueOf(handler, a_system_interruptting)) {
    handler.GetDismissibleRanges(ranges_);
  }

  ReportQueue UnexplainedMs() const {
    ReportQueue result;
    for (size_t window = 0; window < silence_ms_.size(); ++window) {
      const uint64_t silence_ms = silence_ms_[window];
      // A window with 3900 ms of silence still had some audio and is judged by its playout; one
      // with 4000 ms is reported whole or, if explained, as 0.
      if (silence_ms < kWindowMs || silence_ms == kNeverWritten) {
        result.push_back(LostToPlayoutMs(window));
      } else {
        result.push_back(IsExplained(window) ? 0 : silence_ms);
      }
    }
    return result;
  }

 private:
  // The stream had audio in this window, so all that can have been lost is what the device did not play.
  uint64_t LostToPlayoutMs(size_t window) const {
    // A sampled count of zero streams means that the whole window, 4000 ms, is lost.
    if (window < stream_counts_.size() && stream_counts_[window] == 0) return kWindowMs;
    const size_t half = 2 * window;  // Interruptions are sampled twice a window.
    // Window 3 needs samples 6 and 7. If either is 1 or absent, the window is not taken as
    // uninterrupted and nothing counts as lost.
    const bool uninterrupted =
        half + 1 < interruptions_.size() && interruptions_[half] != 1 && interruptions_[half + 1] != 1;
    return uninterrupted && window < lag_ms_.size() ? lag_ms_[window] : 0;
  }

  bool IsExplained(size_t window) const {
    // Numbers the window from the stream's beginning. With 10 windows ever and 3 held, the oldest
    // held one is the eighth, seconds 28 to 31, so this gives 31. Adding the offset turns it into
    // the anchor's time.
    const int64_t last_second = static_cast<int64_t>(windows_ever_ - silence_ms_.size() + window + 1) * kWindowS - 1;
    const int64_t time = last_second + offset_;
    // Comes before the anchor's lists, so that the user's own mute excuses a window even when no
    // anchor information has arrived.
    if (IsInDismissibleRange(ranges_, time)) return true;
    if (anchor_.ShortestList() == 0) {
      AudioLog("stream %llu, no anchor info", id_);
      return false;
    }
    AudioLog("stream %llu, local time %llu, current anchor info end time %u, info Start time %u, [ %llu %d %d ] ", id_,
             Llu(time), anchor_.endTime, anchor_.StartTime(), Llu(windows_ever_), Size(silence_ms_),
             static_cast<int32_t>(window));
    return AnchorCovers(time) &&
           !CountSilenceAgainstAnchor(&anchor_, static_cast<uint32_t>(time - anchor_.StartTime()));
  }

  // Whether every list holds the whole window that ends at `time`; logs why not.
  bool AnchorCovers(int64_t time) const {
    const uint32_t start = anchor_.StartTime();
    const uint32_t end = anchor_.endTime;
    // Information for 1000 to 1019 can judge windows that end at 1003 to 1019. A time before the
    // start makes the index negative and fails the second test, so the unsigned cast in the third
    // never meets one.
    const int64_t index = time - start;
    if (time > end) {
      AudioLog("stream %llu, no anchor info at %llu, anchor info end at %u", id_, Llu(time), end);
    } else if (index < kWindowS - 1) {
      AudioLog("stream %llu, anchor info size %u, anchor info start time %u, anchor end time %u, local time %llu", id_,
               Size(anchor_.isMuted), start, end, Llu(time));
    } else if (static_cast<uint64_t>(index) >= anchor_.ShortestList()) {
      AudioLog(
          "BUG!!! not enough info, stream id %llu, offset %d, anchor info mute list size %u, "
          "interrupted list size: %u,                              energy list size: %u, vad count list size %u, "
          "vad enable list size: %u, anchor info start time %u, anchor end time %u, local time %llu",
          id_, static_cast<int32_t>(index), Size(anchor_.isMuted), Size(anchor_.isInterrupted), Size(anchor_.energy),
          Size(anchor_.vadCount), Size(anchor_.vadEnable), start, end, Llu(time));
    } else {
      return true;
    }
    return false;
  }

  const unsigned long long id_;
  const AnchorAudioInfo& anchor_;
  const int64_t offset_;
  const uint64_t windows_ever_;
  const ReportQueue silence_ms_;
  const ReportQueue lag_ms_;
  const ReportQueue stream_counts_;
  const ReportQueue interruptions_;
  SilenceRanges ranges_;
};

std::string NameEmptyLists(const AnchorAudioInfo& info) {
  std::string text;
  if (info.isMuted.empty()) text += ", isMuted list size = 0 ";
  if (info.isInterrupted.empty()) text += ", isInterrupted list size = 0 ";
  if (info.energy.empty()) text += ", energy list size = 0 ";
  if (info.vadCount.empty()) text += ", vadCount list size = 0 ";
  if (info.vadEnable.empty()) text += ", vadEnable list size = 0 ";
  return text;
}

/// The anchor second that was playing here when the first information began.
int64_t TimeOffsetOf(const AnchorAudioInfo& first_info) {
  constexpr uint32_t kImplausibleDelayMs = 20000;
  // Rounds to the nearest second: with a start of 5000, a delay of 2600 ms becomes 3 s and the
  // offset 4997. A delay of 20000 ms or more is taken as none.
  const uint32_t delay_s = first_info.delayMs < kImplausibleDelayMs ? (first_info.delayMs + 500) / 1000 : 0;
  return int64_t{first_info.StartTime()} - delay_s;
}

/// In pieces, since the log cuts a long line.
void LogReport(uint64_t stream_id, const StaticsReport& report) {
  constexpr size_t kChunkCharacters = 1024;
  std::string text = "{";
  int32_t chunk = 0;
  uint32_t entries = 0;
  const auto flush = [&] {
    AudioLog("%s stream id %llu (index %d), targetNum %u : %s", "varadid::CAudioCoreStatics::MakeReport",
             Llu(stream_id), chunk++, entries, text.c_str());
    text.clear();
    entries = 0;
  };
  for (const auto& [name, value] : report) {
    text.append(" [").append(name).append(",").append(value).append("]");
    ++entries;
    // The limit is tested after an entry is added, so entries stay whole and a piece may run past
    // the limit by part of one.
    if (text.size() > kChunkCharacters) flush();
  }
  if (!text.empty()) flush();
}

}  // namespace

int32_t CAudioCoreStatics::MakeReport(AnchorAudioInfo* anchor_info, const uint64_t& stream_id, StaticsReport& report) {
  CCountedLockGuard guard(lock_);
  Stream* stream = FindStream(stream_id);
  if (!stream) {
    AudioLog("Bug!!,  no stream statics report , stream id %llu", Llu(stream_id));
    return -1;
  }
  // Must come before FillReport, which empties the history that this judgement reads.
  ReportUnexplainedSilence(anchor_info, stream_id, stream->handler, report);
  stream->handler.FillReport(report);
  LogReport(stream_id, report);
  return 0;
}

void CAudioCoreStatics::ReportUnexplainedSilence(AnchorAudioInfo* anchor_info, uint64_t stream_id,
                                                 CReportHandler& handler, StaticsReport& report) {
  const uint32_t windows = Size(QueueOf(handler, a_render_silence_time));
  if (windows == 0) {
    AudioLog("no render info, may because this stream is a capture stream, stream id %llu", Llu(stream_id));
    return;
  }
  AudioLog("report stream id %llu, size [%u, %u]", Llu(stream_id), windows,
           Size(QueueOf(handler, a_system_interruptting)));

  AnchorAudioInfo* held = handler.GetAnchorInfo();
  // Everything below works on the merged lists, and the first batch also sets the offset, so the
  // offset is read only afterwards.
  MergeAnchorInfo(stream_id, anchor_info, held);
  const int64_t offset = handler.GetAnchorTimeOffset();
  handler.DismissibleSilenceFromAnchor(held);
  handler.DismissibleSilenceFromUser(QueueOf(handler, a_render_mute), QueueOf(handler, a_render_stream_volume_setting),
                                     QueueOf(handler, a_play_virtual_volume_setting), offset);

  std::string text;
  DequeToString(SilenceJudge(stream_id, handler).UnexplainedMs(), text, kWindowS);
  report["a_render_e_silence_time"] = text;

  // The last second judged, in the anchor's time: offset 4997 and 10 windows give 5036. If the
  // anchor's information reaches 5050, the seconds 5037 to 5050 are kept for the next report.
  const auto reported_until = static_cast<uint32_t>(offset + handler.GetRenderSilenceUnitCount() * kWindowS - 1);
  const uint32_t consumed_until = std::min(held->endTime, reported_until);
  DropConsumedAnchorInfo(stream_id, held, held->StartTime(), consumed_until);
  // Without an anchor there is nothing to wait for, and the ranges of a muted stream would pile up.
  handler.DropDismissibleRanges(held->endTime == 0 ? reported_until : consumed_until);
}

int32_t CAudioCoreStatics::MergeAnchorInfo(uint64_t stream_id, AnchorAudioInfo* incoming, AnchorAudioInfo* held) {
  if (!incoming) return 0;
  const auto id = Llu(stream_id);
  const uint32_t seconds = Size(incoming->isMuted);
  AudioLog("stream %llu, current anchor info end time %u", id, incoming->endTime);
  // A batch with an empty list is turned down whole; what is held stays as it was.
  if (incoming->ShortestList() == 0) {
    AudioLog("stream %llu, current anchor info %s", id, NameEmptyLists(*incoming).c_str());
    return 0;
  }

  // If the held seconds end at 1019, a batch of 20 that ends at 1039 continues them; one that ends
  // at 1045 leaves a gap.
  const bool continues = incoming->endTime == held->endTime + seconds;
  if (held->endTime == 0) {
    // Set only while nothing is held yet, so later batches are judged on the same time line. The
    // result of FindStream is used unchecked, so the stream must exist.
    FindStream(stream_id)->handler.SetAnchorTimeOffset(TimeOffsetOf(*incoming));
    AudioLog(
        "stream %llu, receive first anchor info, this anchor info time start at %lld, end at %u, info size %u, "
        "delay %u ms",
        id, Lld(incoming->StartTime()), incoming->endTime, seconds, incoming->delayMs);
  } else if (!continues) {
    AudioLog(
        "stream %llu, gap between current and last anchor info, last anchor info end at %u, "
        "current anchor info end at %u, current anchor info size %u",
        id, held->endTime, incoming->endTime, seconds);
  }

  for (const auto list : kAnchorLists) {
    Uint32List& history = held->*list;
    Uint32List& batch = incoming->*list;
    if (continues) {
      history.insert(history.end(), batch.begin(), batch.end());
    } else {
      // An entry's second is counted back from endTime, so seconds from before a gap cannot stay
      // in front of the new ones.
      history.swap(batch);
    }
  }
  held->endTime = incoming->endTime;
  held->delayMs = incoming->delayMs;
  return 0;
}

int32_t CAudioCoreStatics::DropConsumedAnchorInfo(uint64_t stream_id, AnchorAudioInfo* held, uint32_t from,
                                                  uint32_t to) {
  const int64_t seconds = int64_t{to} - from + 1;
  for (const auto list : kAnchorLists) {
    Uint32List& history = held->*list;
    // Clamped for each list, as lengths can differ: 24 seconds empty a list of 20, and an end
    // before the start drops nothing. endTime is left alone, since the remaining entries still end
    // there.
    history.erase(history.begin(), history.begin() + std::clamp<int64_t>(seconds, 0, Size(history)));
  }
  AudioLog("stream %llu, finish handling anchor info, time [%u, %u] ", Llu(stream_id), from, to);
  return 0;
}

}  // namespace varadid
