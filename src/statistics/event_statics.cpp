/*
 * Collects counters, marks and delay sums in one array of atomics and turns them into a single log
 * line. Report empties the array piece by piece through TakeText while it builds the line, and
 * puts the engine's present state beside what happened during the period. The volume settings are
 * read without being cleared, so they appear again in the next report. The lock guards only the
 * map of render volumes; Report does not hold it while it asks the engine or logs the line.
 */
#include "statistics/event_statics.h"

#include "system/log.h"
#include "system/text.h"

namespace varadid {
namespace {

constexpr uint16_t kLongRecordDelayMs = 20;
constexpr uint16_t kLongPlayoutDelayMs = 100;

void AppendWord(std::string& text, const std::string& word) { text += text.empty() ? word : " " + word; }

std::string Text(std::initializer_list<int32_t> values) {
  std::string text;
  for (const int32_t value : values) AppendWord(text, IntToString(value));
  return text;
}

}  // namespace

void CAudioEngineGlobalStatics::AddRecordDelay(int32_t delay_ms) {
  // The cast keeps 16 bits: 65556 counts as 20 and is therefore a long delay.
  const auto delay = static_cast<uint16_t>(delay_ms);
  period_[kRecordDelaySumMs] += delay;
  if (delay >= kLongRecordDelayMs) ++period_[kLongRecordDelays];
}

void CAudioEngineGlobalStatics::AddPlayoutDelay(int32_t delay_ms) {
  const auto delay = static_cast<uint16_t>(delay_ms);
  period_[kPlayoutDelaySumMs] += delay;
  // The limit itself is long: delays of 40, 100 and 120 ms make a sum of 260 and two long ones.
  if (delay >= kLongPlayoutDelayMs) ++period_[kLongPlayoutDelays];
}

void CAudioEngineGlobalStatics::SetRenderVolumeSetting(const void* render, int32_t volume) {
  CCountedLockGuard guard(lock_);
  render_volumes_[render] = volume;
}

void CAudioEngineGlobalStatics::RemoveRenderVolumeSetting(const void* render) {
  CCountedLockGuard guard(lock_);
  render_volumes_.erase(render);
}

void CAudioEngineGlobalStatics::Report(const IEngineStatus& engine) {
  std::string text = "AudioEngine feature change: " + TakeText({kFeatureChanges});
  text += " [" + Text({engine.CurrentFeature()}) + "] ";

  text += "processing switch: " + TakeText({kAecSwitches, kNsSwitches, kAgcSwitches, kFourthSwitches}) + " [";
  text +=
      Text({engine.IsEchoCancellationEnabled(), engine.IsNoiseSuppressionEnabled(), engine.IsAutoGainControlEnabled()});

  text += "] peripherals event: " + TakeText({kHeadsetPlug, kPhoneCall, kBluetoothPlug, kDeviceRefresh,
                                              kRecordingPlugout, kRenderingPlugout, kDefaultRenderRefresh});
  text += " [" + Text({engine.IsHeadsetPlugged(), engine.IsInPhoneCall(), engine.IsBluetoothPlugged()}) + "] ";

  text += "device delay: [" + TakeText({kRecordDelaySumMs, kLongRecordDelays}) + "] ";
  text += "[" + TakeText({kPlayoutDelaySumMs, kLongPlayoutDelays}) + "] ";

  text += "volume: " +
          Text({mic_volume_, speaker_volume_, virtual_mic_volume_, virtual_speaker_volume_, virtual_loopback_volume_});
  text += " [" + RenderVolumesText() + "]";

  AudioLog("AudioEngine global staitcs report in last 20s: %s", text.c_str());
}

// Reading and clearing are one step, so that an event beside a report lands in one period or the other.
std::string CAudioEngineGlobalStatics::TakeText(std::initializer_list<PeriodValue> values) {
  std::string text;
  for (const PeriodValue value : values) AppendWord(text, IntToString(period_[value].exchange(0)));
  return text;
}

std::string CAudioEngineGlobalStatics::RenderVolumesText() {
  CCountedLockGuard guard(lock_);
  std::string text;
  for (const auto& [render, volume] : render_volumes_) {
    // The pointer is printed as a signed decimal number that serves as the stream's label,
    // followed by its volume, as in 4096:80.
    AppendWord(text, std::to_string(reinterpret_cast<intptr_t>(render)) + ":" + IntToString(volume));
  }
  return text;
}

void CAudioEngineGlobalStatics::Reset() {
  for (auto& value : period_) value = 0;
}

}  // namespace varadid
