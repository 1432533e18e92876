/*
 * Keeps short queues of sampled counter values, one queue per key, in five classes that differ in
 * sampling period, and turns them into named texts. The caller asks whether a class is due, then
 * pushes a value for each key of interest; a report later writes out the queues and empties them.
 * The newest value per key is kept apart from the queues, so emptying them does not lose it.
 */
#include "statistics/report_handler.h"

#include "statistics/statics_keys.h"
#include "system/clock.h"
#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {

int32_t DequeToString(const ReportQueue& queue, std::string& text, int32_t factor) {
  text += "size:" + UInt64ToString(queue.size()) + ",";
  for (size_t i = 0; i < queue.size(); ++i) {
    text += i == 0 ? "k" : ",k";
    // The newest value is labelled with one full period, not 0: three values at factor 2 get k6,
    // k4 and k2.
    text += UInt64ToString((queue.size() - i) * factor) + ":" + UInt64ToString(queue[i]);
  }
  return 0;
}

// The rows must stand in the order of ClassId, which indexes them. Period times capacity is 20
// seconds in each row, so a change to one calls for a change to the other.
CReportHandler::CReportHandler()
    : classes_{{{.period_s = 1, .capacity = 20, .drops_per_log = 201},
                {.period_s = 2, .capacity = 10, .drops_per_log = 301},
                {.period_s = 4, .capacity = 5, .drops_per_log = 151},
                {.period_s = 20, .capacity = 1, .drops_per_log = 11},
                {.period_s = 10, .capacity = 2, .drops_per_log = 1}}} {
  InitKeyNames();
  const uint32_t now_ms = TickCountMs();
  for (ReportClass& report_class : classes_) report_class.last_fire_ms = now_ms;
}

void CReportHandler::InitKeyNames() {
  for (uint32_t key = 0; key <= kLastGlobalKey; ++key) {
    if (const char* name = ReportName(key)) key_names_[key] = name;
  }
}

bool CReportHandler::ReportClass::IsDue(uint32_t now_ms) {
  const uint32_t next_fire_ms = last_fire_ms + period_s * 1000;
  // The signed difference survives the wrap of the 32-bit clock: a next time of 0x10 against a now
  // of 0xFFFFFFF0 gives 32, so it is not due yet.
  if (static_cast<int32_t>(next_fire_ms - now_ms) > 0) return false;
  // Stepping by one period, not to `now_ms`, keeps the grid free of drift. With a 1-second period,
  // a last time of 5000 and a now of 8200, three calls return true and the fourth false.
  last_fire_ms = next_fire_ms;
  ++fires;
  return true;
}

int32_t CReportHandler::Push(ClassId id, uint32_t key, uint64_t value) {
  ReportClass& report_class = classes_[id];
  ReportQueue& queue = report_class.queues[key];
  if (queue.size() >= report_class.capacity) {
    if (id == kQualityLevel) {
      AudioLog("quality pop first quality level report data, key %u, data %llu, %p, inValue %d, size %d", key,
               Llu(queue.front()), this, static_cast<int32_t>(value), static_cast<int32_t>(queue.size()));
    } else if (++report_class.drops % report_class.drops_per_log == 0) {
      AudioLog("pop first %ds report data, key %u, data %llu, total pop cnt: %llu, %p", report_class.period_s, key,
               Llu(queue.front()), Llu(report_class.drops), this);
    }
    queue.pop_front();
  }
  queue.push_back(value);
  last_pushed_[key] = value;
  return 0;
}

int32_t CReportHandler::Push4sReport(uint32_t key, uint64_t value) {
  // Counts the push itself, whatever the value, 0 included.
  if (key == a_render_silence_time) ++render_silence_units_;
  return Push(k4s, key, value);
}

int32_t CReportHandler::PushQualityLevelData(uint32_t key, uint64_t value) {
  LogQualityLevels("before_handle ");
  Push(kQualityLevel, key, value);
  LogQualityLevels("after_handle ");
  return 0;
}

// Also enters the key into its class, so that from now on it is reported even without a value.
void CReportHandler::LogQualityLevels(const char* moment) {
  ReportClass& quality = classes_[kQualityLevel];
  int32_t age_s = static_cast<int32_t>(quality.capacity) * quality.period_s;
  for (const uint64_t level : quality.queues[a_play_ai_quality_level]) {
    AudioLog("quality m_rawQualityLevelData %sk%d: key%d, velue%llu", moment, a_play_ai_quality_level, age_s,
             Llu(level));
    age_s -= quality.period_s;
  }
}

int32_t CReportHandler::GetReportQueue(uint32_t key, ReportQueue& queue) const {
  for (const ReportClass& report_class : classes_) {
    // An emptied queue still counts as found and gives 0 with an empty result. The classes are
    // searched in ClassId order and the first match wins.
    if (const auto found = report_class.queues.find(key); found != report_class.queues.end()) {
      queue = found->second;
      return 0;
    }
  }
  return -1;
}

uint64_t CReportHandler::LastPushed(uint32_t key) const {
  const auto found = last_pushed_.find(key);
  return found == last_pushed_.end() ? 0 : found->second;
}

int32_t CReportHandler::FillReport(StaticsReport& report) {
  for (const ClassId id : {k1s, k2s, k4s, k20s}) FillClass(id, report);

  // A first report that finds no quality level has no entry for it; every later one has.
  if (classes_[kQualityLevel].queues.contains(a_play_ai_quality_level)) LogQualityLevels("");
  FillClass(kQualityLevel, report);
  LogQualityLevels("after DequeToString ");
  return 0;
}

void CReportHandler::FillClass(ClassId id, StaticsReport& report) {
  for (auto& [key, queue] : classes_[id].queues) {
    std::string text;
    if (id == k20s) {
      text = UInt64ToString(queue.empty() ? 0 : queue.front());
    } else {
      DequeToString(queue, text, classes_[id].period_s);
    }
    if (const auto name = key_names_.find(key); name != key_names_.end()) report[name->second] = text;
    // Only the values go. The key stays in the map, so the next report shows it as "size:0," if
    // nothing is pushed meanwhile.
    queue.clear();
  }
}

}  // namespace varadid
