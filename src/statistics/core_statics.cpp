/*
 * Samples the statistics of the engine and of each stream and pushes them into the streams' report
 * handlers, each group of keys on its own period. Process() works through a table of steps under
 * lock_. In each step the engine-wide values go into the two local streams first, and then the
 * streams that are due get their own values and copies of the engine's. That order matters, as the
 * copies are read back from what the local streams were last given. Adding, removing and finding
 * streams take the same lock, so the set cannot change during a pass.
 */
#include "statistics/core_statics.h"

#include <bit>

#include "system/clock.h"
#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

constexpr uint32_t kPassIntervalMs = 100;

/// A set of keys, a bit for each.
template <typename... Key>
constexpr uint64_t Keys(Key... keys) {
  // A key must be below 64 to have a bit here. An empty call does not compile, so steps without
  // keys leave their sets at the default 0.
  return ((uint64_t{1} << keys) | ...);
}

constexpr bool Contains(uint64_t keys, uint32_t key) { return (keys & Keys(key)) != 0; }

/// In ascending order.
template <typename Visit>
void ForEachKey(uint64_t keys, Visit visit) {
  // Each round clears the lowest set bit: 0b1010 visits 1, leaves 0b1000, then visits 3.
  for (; keys != 0; keys &= keys - 1) visit(static_cast<uint32_t>(std::countr_zero(keys)));
}

/// States, which last from one period into the next. Every other key starts again when it is sampled.
constexpr uint64_t kStateKeys =
    Keys(a_render_mute, a_render_stream_volume_setting, a_record_virtual_volume_setting, a_play_virtual_volume_setting,
         a_system_interruptting, a_engine_should_open_play, a_engine_should_open_record, a_render_stm_cnt,
         a_cap_stm_cnt, a_play_ai_quality_level);

template <typename Holder>
uint64_t Sample(Holder& holder, uint32_t key) {
  uint64_t value = 0;
  // The last argument is false for states, so that sampling does not reset them, and true for the
  // rest.
  holder.GetStatics(key, &value, !Contains(kStateKeys, key));
  return value;
}

}  // namespace

/// What is sampled with one period. The engine-wide keys go into the history of the core's own two streams, and every
/// stream of the same direction gets a copy beside its own keys.
struct CAudioCoreStatics::ClassStep {
  // Both pointers of a step have to belong to the same period, since a value is pushed with `push`
  // whenever `is_due` says so.
  bool (CReportHandler::*is_due)(uint32_t now_ms);
  int32_t (CReportHandler::*push)(uint32_t key, uint64_t value);
  uint64_t engine_capture_keys = 0;
  uint64_t engine_render_keys = 0;
  uint64_t stream_capture_keys = 0;
  uint64_t stream_render_keys = 0;
};

CAudioCoreStatics::CAudioCoreStatics(int32_t elapse_slots) : elapses_(elapse_slots), last_process_ms_(TickCountMs()) {}

int64_t CAudioCoreStatics::TimeUntilNextProcess() {
  // Negative when the pass is late: 130 ms after the last one this gives -30.
  const auto wait_ms = static_cast<int32_t>(last_process_ms_ + kPassIntervalMs - TickCountMs());
  if (wait_ms < 0) AudioLog("CAudioCoreStatics::TimeUntilNextProcess, %d", wait_ms);
  return wait_ms;
}

int32_t CAudioCoreStatics::Process() {
  static constexpr ClassStep kSteps[] = {
      {.is_due = &CReportHandler::Is1sReportDue,
       .push = &CReportHandler::Push1sReport,
       .engine_render_keys = Keys(a_render_thread_jitter, a_render_hardware_buf),
       .stream_render_keys = Keys(a_render_patchs)},
      {.is_due = &CReportHandler::Is2sReportDue,
       .push = &CReportHandler::Push2sReport,
       .engine_capture_keys = Keys(a_cap_frames, a_cap_energy, a_record_virtual_volume_setting, a_system_interruptting),
       .engine_render_keys = Keys(a_render_frames, a_render_thread_lags, a_render_lag_times, a_play_to_system_energy,
                                  a_play_virtual_volume_setting, a_system_interruptting),
       .stream_render_keys = Keys(a_render_energy, a_render_mute, a_render_stream_volume_setting)},
      {.is_due = &CReportHandler::Is4sReportDue,
       .push = &CReportHandler::Push4sReport,
       .engine_capture_keys = Keys(a_engine_should_open_record, a_record_vad_active_frame_cnt, a_cap_stm_cnt),
       .engine_render_keys =
           Keys(a_render_mix_patch_time_200, a_render_lag_time_200, a_engine_should_open_play, a_render_stm_cnt),
       .stream_capture_keys = Keys(a_cap_silence_time),
       .stream_render_keys = Keys(a_render_patch_time_200, a_render_silence_time)},
      {.is_due = &CReportHandler::Is20sReportDue,
       .push = &CReportHandler::Push20sReport,
       .engine_capture_keys = Keys(a_d_lpb_engy, a_d_lpb_fm_cnt),
       .stream_render_keys = Keys(a_render_plc_time)},
  };
  // Kept out of kSteps because SampleQualityLevel() stands in for SampleEngine() here: it logs the
  // level and pushes it with Push20sReport().
  static constexpr ClassStep kQualityStep = {.is_due = &CReportHandler::IsQualityLevelReportDue,
                                             .push = &CReportHandler::PushQualityLevelData,
                                             .engine_render_keys = Keys(a_play_ai_quality_level)};

  // One reading serves the whole pass, so all steps and streams are judged against the same
  // moment. It is also stored before the work starts, so the interval runs from start to start.
  const uint32_t now_ms = TickCountMs();
  last_process_ms_ = now_ms;

  CCountedLockGuard guard(lock_);
  for (const ClassStep& step : kSteps) {
    SampleEngine(step, now_ms);
    SampleStreams(step, now_ms);
  }
  SampleQualityLevel(now_ms);
  SampleStreams(kQualityStep, now_ms);
  return 0;
}

void CAudioCoreStatics::SampleEngine(const ClassStep& step, uint32_t now_ms) {
  const auto sample_into = [&](Stream* local, uint64_t keys) {
    // Nothing is sampled unless the local stream exists and is due. Sampling resets counters, so a
    // value taken without a place to record it would be lost.
    if (!local || keys == 0 || !(local->handler.*step.is_due)(now_ms)) return;
    ForEachKey(keys, [&](uint32_t key) { (local->handler.*step.push)(key, Sample(global_, key)); });
  };
  // The local streams are looked up with their type as the id, so they must be added under that
  // id. A key in both sets, such as a_system_interruptting, has to be a state, or the first
  // sampling would reset it for the second.
  sample_into(FindStream(kStreamLocalCapture), step.engine_capture_keys);
  sample_into(FindStream(kStreamLocalRender), step.engine_render_keys);
}

void CAudioCoreStatics::SampleQualityLevel(uint32_t now_ms) {
  Stream* local = FindStream(kStreamLocalRender);
  if (!local || !local->handler.IsQualityLevelReportDue(now_ms)) return;
  const uint64_t level = Sample(global_, a_play_ai_quality_level);
  AudioLog("quality ProcessQualityLevelStatics GetStatics value %d", static_cast<int32_t>(level));
  local->handler.Push20sReport(a_play_ai_quality_level, level);
}

void CAudioCoreStatics::SampleStreams(const ClassStep& step, uint32_t now_ms) {
  const auto engine_value = [&](uint32_t key) -> uint64_t {
    // Copied from the local stream because a second sampling of global_ would find the counters
    // already reset. A key in both sets is taken from the render side, and without the local
    // stream the value is 0.
    const Stream* local = FindStream(Contains(step.engine_render_keys, key) ? kStreamLocalRender : kStreamLocalCapture);
    return local ? local->handler.LastPushed(key) : 0;
  };
  for (auto& entry : streams_) {
    Stream& stream = entry.second;
    // Each handler answers for itself, so streams may be due in different passes; the copy is then
    // whatever the local stream got last.
    if (!(stream.handler.*step.is_due)(now_ms)) continue;

    const auto push_keys = [&](uint64_t own_keys, uint64_t engine_keys) {
      ForEachKey(own_keys, [&](uint32_t key) { (stream.handler.*step.push)(key, Sample(stream.holder, key)); });
      ForEachKey(engine_keys, [&](uint32_t key) { (stream.handler.*step.push)(key, engine_value(key)); });
    };
    // A stream of any other type gets nothing pushed.
    const int32_t type = stream.holder.GetStreamType();
    if (type == kStreamLocalRender || type == kStreamRender) {
      push_keys(step.stream_render_keys, step.engine_render_keys);
    } else if (type == kStreamLocalCapture || type == kStreamCapture) {
      push_keys(step.stream_capture_keys, step.engine_capture_keys);
    }
  }
}

int32_t CAudioCoreStatics::addAudioStreamStatics(uint64_t stream_id, int32_t stream_type) {
  CCountedLockGuard guard(lock_);
  // try_emplace leaves an existing stream untouched, so adding an id twice fails without losing
  // what it has gathered.
  const auto [stream, added] = streams_.try_emplace(stream_id, stream_id, stream_type);
  if (!added) {
    AudioLog("CAudioCoreStatics addAudioStreamStatics fail, Id = %llu has exist", Llu(stream_id));
    return -1;
  }
  AudioLog("CAudioCoreStatics addAudioStreamStatics success, stream type %s, Id = %llu, size = %d, reporter %p",
           stream_type > kStreamLocalRender ? "net" : "local", Llu(stream_id), static_cast<int32_t>(streams_.size()),
           &stream->second.handler);
  return 0;
}

int32_t CAudioCoreStatics::RemoveAudioStreamStatics(uint64_t stream_id) {
  CCountedLockGuard guard(lock_);
  if (streams_.erase(stream_id) == 0) {
    AudioLog("CAudioCoreStatics RemoveAudioStreamStatics fail, Id = %llu has not exist", Llu(stream_id));
    return -1;
  }
  AudioLog("CAudioCoreStatics RemoveAudioStreamStatics success, Id = %llu, size = %d", Llu(stream_id),
           static_cast<int32_t>(streams_.size()));
  return 0;
}

// The pointer is used after lock_ is released and dangles once RemoveAudioStreamStatics() erases
// the stream, so callers must drop it before then.
CStreamStaticsHolder* CAudioCoreStatics::GetStreamStatics(uint64_t stream_id) {
  CCountedLockGuard guard(lock_);
  if (Stream* stream = FindStream(stream_id)) return &stream->holder;
  AudioLog("CAudioCoreStatics GetStreamStatics fail, Id = %llu has not exist", Llu(stream_id));
  return nullptr;
}

// Takes no lock itself; callers hold lock_ while they call it and use the result.
CAudioCoreStatics::Stream* CAudioCoreStatics::FindStream(uint64_t stream_id) {
  const auto found = streams_.find(stream_id);
  return found == streams_.end() ? nullptr : &found->second;
}

void CAudioCoreStatics::ResetAllStatics() {
  elapses_.Reset();
  events_.Reset();
  CCountedLockGuard guard(lock_);
  // Under lock_ a reset of the holders cannot fall into the middle of a pass. The handlers are not
  // reset here.
  for (auto& [id, stream] : streams_) stream.holder.Reset();
  global_.Reset();
}

}  // namespace varadid
