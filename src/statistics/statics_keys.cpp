/*
 * Describes each statistics key in one table built at compile time: how a new value changes its
 * counter, under which name it is reported and where it starts. The three public functions are
 * lookups into that table and keep no state, since the caller owns the counters. A key without a
 * row, or past the end, falls back to the defaults of KeyInfo: updates ignored, no name, start at
 * -1.
 */
#include "statistics/statics_keys.h"

#include <array>

#include "system/atomic_max.h"

namespace varadid {
namespace {

enum class Rule { kIgnore, kCount, kAdd, kMax, kSet };

struct KeyInfo {
  Rule rule = Rule::kIgnore;
  const char* report_name = nullptr;
  // Stays readable until an update or a resetting read changes it; the latter leaves 0, not this
  // value.
  int32_t start_value = -1;
};

// Lets a volume that was never set read as full instead of -1.
constexpr int32_t kFullVolume = 100;

// The names are a wire format, misspellings included.
constexpr auto kKeys = [] {
  // Sized by the last global key. A row for a key beyond it would not compile, as the table is
  // evaluated as a constant.
  std::array<KeyInfo, kLastGlobalKey + 1> keys{};
  keys[a_render_patchs] = {Rule::kCount, "a_render_patchs"};
  // Without a name the key is still counted but stays out of reports.
  keys[kRenderStartPatch] = {Rule::kCount};
  keys[a_render_patch_time_200] = {Rule::kAdd, "a_render_patch_time_200"};
  keys[a_render_energy] = {Rule::kMax, "a_render_energy"};
  keys[a_render_mute] = {Rule::kSet, "a_render_mute"};
  keys[a_render_stream_volume_setting] = {Rule::kSet, "a_render_stream_volume_setting", kFullVolume};
  keys[a_render_silence_time] = {Rule::kAdd, "a_render_silence_time"};
  keys[a_cap_silence_time] = {Rule::kAdd, "a_cap_silence_time"};
  keys[a_render_plc_time] = {Rule::kAdd, "a_render_plc_time"};
  keys[a_render_frames] = {Rule::kAdd, "a_render_frames"};
  keys[a_cap_frames] = {Rule::kAdd, "a_cap_frames"};
  keys[a_cap_energy] = {Rule::kMax, "a_cap_energy"};
  keys[a_render_thread_lags] = {Rule::kCount, "a_render_thread_lags"};
  keys[a_render_lag_times] = {Rule::kAdd, "a_render_lag_times"};
  keys[a_render_mix_patch_time_200] = {Rule::kAdd, "a_render_mix_patch_time_200"};
  keys[a_render_lag_time_200] = {Rule::kAdd, "a_render_lag_time_200"};
  keys[a_play_to_system_energy] = {Rule::kMax, "a_play_to_system_energy"};
  keys[kRenderSilentPeak] = {Rule::kMax};
  keys[kCaptureBlocks] = {Rule::kCount};
  keys[kCaptureBlockTime] = {Rule::kAdd};
  keys[kCaptureSilentPeak] = {Rule::kMax};
  keys[a_system_volume_setting] = {Rule::kSet, "a_system_volume_setting"};
  keys[a_record_virtual_volume_setting] = {Rule::kSet, "a_record_virtual_volume_setting", kFullVolume};
  keys[a_play_virtual_volume_setting] = {Rule::kSet, "a_play_virtual_volume_setting", kFullVolume};
  keys[a_system_interruptting] = {Rule::kSet, "a_system_interruptting"};
  keys[a_engine_should_open_play] = {Rule::kSet, "a_engine_should_open_play"};
  keys[a_engine_should_open_record] = {Rule::kSet, "a_engine_should_open_record"};
  keys[a_record_vad_active_frame_cnt] = {Rule::kIgnore, "a_record_vad_active_frame_cnt"};
  keys[a_render_stm_cnt] = {Rule::kSet, "a_render_stm_cnt"};
  keys[a_cap_stm_cnt] = {Rule::kSet, "a_cap_stm_cnt"};
  keys[a_render_thread_jitter] = {Rule::kMax, "a_render_thread_jitter"};
  keys[a_render_hardware_buf] = {Rule::kMax, "a_render_hardware_buf"};
  // Updates are ignored here, yet the name is needed: the report handler queues values for this
  // key itself and looks up the name when it writes them.
  keys[a_play_ai_quality_level] = {Rule::kIgnore, "a_play_ai_quality_level"};
  keys[a_d_lpb_engy] = {Rule::kMax, "a_d_lpb_engy"};
  keys[a_d_lpb_fm_cnt] = {Rule::kAdd, "a_d_lpb_fm_cnt"};
  return keys;
}();

KeyInfo InfoOf(uint32_t key) { return key < kKeys.size() ? kKeys[key] : KeyInfo{}; }

}  // namespace

const char* ReportName(uint32_t key) { return InfoOf(key).report_name; }

int32_t StartValue(uint32_t key) { return InfoOf(key).start_value; }

// With a counter at 10 and a value of 7, kCount gives 11, kAdd 17, kMax leaves 10 and kSet gives
// 7.
void UpdateCounter(uint32_t key, std::atomic<int32_t>& counter, int32_t value) {
  switch (InfoOf(key).rule) {
    case Rule::kIgnore:
      break;
    case Rule::kCount:
      ++counter;
      break;
    case Rule::kAdd:
      counter += value;
      break;
    case Rule::kMax:
      RaiseTo(counter, value);
      break;
    case Rule::kSet:
      counter = value;
      break;
  }
}

}  // namespace varadid
