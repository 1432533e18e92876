#include "core/device_monitor.h"

#include <cstdlib>
#include <utility>

#include "system/clock.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr uint32_t kStallWindowMs = 3000;
constexpr uint32_t kBlockMs = 10;

const char* TrueOrFalse(bool value) { return value ? "true" : "false"; }

/// Within a tenth.
bool KeepsPace(int64_t counted_ms, int64_t elapsed_ms) {
  return counted_ms > 0 && 10 * std::abs(elapsed_ms - counted_ms) <= elapsed_ms;
}

}  // namespace

std::optional<uint32_t> StallDetector::Check(bool active, uint32_t count) {
  if (!active) {
    window_start_ms_.reset();
    return std::nullopt;
  }
  const uint32_t now_ms = TickCountMs();
  if (!window_start_ms_) {
    window_start_ms_ = now_ms;
    if (first_window_ == FirstWindow::kFromCurrentCount) count_at_start_ = count;
  }
  const uint32_t window_ms = now_ms - *window_start_ms_;
  if (window_ms <= kStallWindowMs) return std::nullopt;

  const bool moved = count != count_at_start_;
  const bool moved_before = std::exchange(progressed_, moved);
  if (moved_before && !moved) return window_ms;
  window_start_ms_ = now_ms;
  count_at_start_ = count;
  return std::nullopt;
}

StreamHealth::Period StreamHealth::Judge(bool active, uint32_t count, bool has_energy) {
  const uint32_t now_ms = TickCountMs();
  const auto counted_ms = static_cast<int32_t>((count - std::exchange(start_count_, count)) * kBlockMs);
  const auto elapsed_ms = static_cast<int32_t>(now_ms - std::exchange(start_ms_, now_ms));
  const bool good = has_energy && KeepsPace(counted_ms, elapsed_ms);
  if (active) bad_periods_ = good ? 0 : bad_periods_ + 1;
  return {counted_ms, elapsed_ms, good};
}

void StreamHealth::Reset(uint32_t count) {
  start_ms_ = TickCountMs();
  start_count_ = count;
  bad_periods_ = 0;
}

CAudioDeviceMonitor::CAudioDeviceMonitor() {
  ResetRecordAndPlayout(0, 0);
  ResetLoopback(0);
  ResetOuterPush(0);
}

void CAudioDeviceMonitor::AppendEnergies(uint32_t record_energy, uint32_t playout_energy) {
  const CCountedLockGuard guard(lock_);
  if (record_.recording) record_energies_.append(" ").append(std::to_string(record_energy));
  if (playout_.playing) playout_energies_.append(" ").append(std::to_string(playout_energy));
}

void CAudioDeviceMonitor::ResetRecordAndPlayout(uint32_t record_count, uint32_t playout_count) {
  const CCountedLockGuard guard(lock_);
  record_stall_.Reset();
  playout_stall_.Reset();
  record_ = {.count = record_count};
  playout_ = {.count = playout_count};
  record_health_.Reset(record_count);
  playout_health_.Reset(playout_count);
  record_blocks_ = 0;
  playout_blocks_ = 0;
  empty_render_pulls_ = 0;
}

void CAudioDeviceMonitor::ResetLoopback(uint32_t count) {
  const CCountedLockGuard guard(lock_);
  loopback_stall_.Reset();
  loopback_ = {.count = count};
  loopback_health_.Reset(count);
  loopback_blocks_ = 0;
  dummy_frames_[kDefaultLoopback] = 0;
  dummy_frames_[kSelectedLoopback] = 0;
}

void CAudioDeviceMonitor::ResetOuterPush(uint32_t count) {
  const CCountedLockGuard guard(lock_);
  push_ = {.count = count};
  push_health_.Reset(count);
}

bool CAudioDeviceMonitor::Check(const char* stream_name, StallDetector& detector, bool active, uint32_t count) {
  const CCountedLockGuard guard(lock_);
  const std::optional<uint32_t> stalled_ms = detector.Check(active, count);
  if (stalled_ms) AudioLog("%s Error: %d, %d!", stream_name, 0, *stalled_ms);
  return stalled_ms.has_value();
}

bool CAudioDeviceMonitor::CheckModeChange() {
  const CCountedLockGuard guard(lock_);
  if (!playout_.playing) return false;
  const bool differ = playout_.current_mode != playout_.expected_mode;
  if (std::exchange(modes_differed_, differ) || !differ) return false;
  AudioLog("Audio Mode Change: %d, %d!", playout_.current_mode, playout_.expected_mode);
  return true;
}

void CAudioDeviceMonitor::OnLogRecordStatus() {
  const CCountedLockGuard guard(lock_);
  const auto period = record_health_.Judge(record_.recording, record_.count, record_.max_energy > 0 || record_.muted);
  if (period.elapsed_ms > 0) {
    AudioLog(
        "OnLogRecordStatus: is %s, recording=%s, sampleRate=%d, MaxRecordEnergy=%d, CountDiff=%dms, TickDiff=%dms, "
        "blockCount=%u",
        record_health_.Verdict(), TrueOrFalse(record_.recording), record_.rate_hz, record_.max_energy,
        period.counted_ms, period.elapsed_ms, record_blocks_.exchange(0));
  }
  OnLogPlayoutStatus();
}

void CAudioDeviceMonitor::OnLogPlayoutStatus() {
  const auto period = playout_health_.Judge(playout_.playing, playout_.count, true);
  if (period.elapsed_ms <= 0) return;
  AudioLog(
      "OnLogPlayoutStatus: is %s, playing=%s, sampleRate=%d, MaxPlayoutEnergy=%d, curMode=%d, CountDiff=%dms, "
      "TickDiff=%dms, GetNoDataCnt=%d, blockCount=%u",
      playout_health_.Verdict(), TrueOrFalse(playout_.playing), playout_.rate_hz, playout_.max_energy,
      playout_.current_mode, period.counted_ms, period.elapsed_ms, empty_render_pulls_.exchange(0),
      playout_blocks_.exchange(0));
}

void CAudioDeviceMonitor::OnLogLoopbackStatus() {
  const CCountedLockGuard guard(lock_);
  const bool has_energy = loopback_.default_max_energy > 0 && loopback_.selected_max_energy > 0;
  const auto period = loopback_health_.Judge(loopback_.loopbacking, loopback_.count, has_energy);
  if (period.elapsed_ms <= 0) return;

  // Silence may only mean that nothing plays, so a bad period is no more than a suspicion.
  const bool certain = !loopback_.loopbacking || period.good;
  AudioLog(
      "OnLogLoopbackStatus: %s %s, loopbacking=%s, defaultLbSampleRate=%d, defaultLbMaxEnergy=%d, "
      "selectLbSampleRate=%d, selectLbMaxEnergy=%d, CountDiff=%dms, TickDiff=%dms, blockCount=%u, "
      "dummyDataCount=[%u, %u]",
      certain ? "is" : "may be", certain ? "OK" : loopback_health_.Verdict(), TrueOrFalse(loopback_.loopbacking),
      loopback_.default_rate_hz, loopback_.default_max_energy, loopback_.selected_rate_hz,
      loopback_.selected_max_energy, period.counted_ms, period.elapsed_ms, loopback_blocks_.exchange(0),
      dummy_frames_[kDefaultLoopback].exchange(0), dummy_frames_[kSelectedLoopback].exchange(0));
}

void CAudioDeviceMonitor::OnLogOuterDataPushStatus() {
  const CCountedLockGuard guard(lock_);
  const auto period = push_health_.Judge(push_.pushing, push_.count, push_.max_energy > 0);
  if (period.elapsed_ms <= 0) return;
  AudioLog(
      "OnLogOuterDataPushStatus: is %s, pushing=%s, sampleRate=%d, channels=%d, MaxRecordEnergy=%d, CountDiff=%dms, "
      "TickDiff=%dms",
      push_health_.Verdict(), TrueOrFalse(push_.pushing), push_.rate_hz, push_.channels, push_.max_energy,
      period.counted_ms, period.elapsed_ms);
  dummy_frames_[kPushedAudio] = 0;
}

void CAudioDeviceMonitor::LogEnergyHistory() {
  const CCountedLockGuard guard(lock_);
  AudioLog("record energy status for last 10s [%s ], playout energy status for last 10s [%s ]",
           record_energies_.c_str(), playout_energies_.c_str());
  record_energies_.clear();
  playout_energies_.clear();
}

void CAudioDeviceMonitor::TrimSpaces(std::string& text) {
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, text.find_first_not_of(' '));
}

}  // namespace varadid
