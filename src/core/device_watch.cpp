// What the device thread does once a second: it feeds the monitor, and has stalled devices reopened.

#include "core/audio_core.h"
#include "system/clock.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr uint32_t kPlayoutStallMs = 200;
constexpr uint32_t kPassesPerStatusLog = 10 * kPassesPerSecond;

}  // namespace

void CAudioCore::WatchDevices(AudioDeviceModule* device) {
  if (playout_started_) MeasurePlayoutStall();
  FeedMonitor(device);
  if (device) ReactivateStalledDevices(*device);
  if (passes_ % kPassesPerStatusLog == 0) LogDeviceStatus();
}

/// Counts a stall while it lasts; the callback that ends it adds the rest.
void CAudioCore::MeasurePlayoutStall() {
  const uint32_t silent_ms = playout_.MsSinceLastCallback();
  if (silent_ms < kPlayoutStallMs) return;
  const uint32_t now_ms = TickCountMs();
  const uint32_t uncounted_ms = now_ms - playout_stall_counted_until_ms_.exchange(now_ms);
  const bool continues = playout_stalled_.exchange(true);
  AddStatics(a_render_lag_time_200, static_cast<int32_t>(continues ? uncounted_ms : silent_ms));
}

void CAudioCore::FeedMonitor(AudioDeviceModule* device) {
  uint32_t recording_rate_hz = 0;
  uint32_t playout_rate_hz = 0;
  if (device) {
    device->GetRecordingSampleRate(&recording_rate_hz);
    device->GetPlayoutSampleRate(&playout_rate_hz);
  }
  monitor_.SetRecordStatus({.recording = recording_started_,
                            .rate_hz = recording_rate_hz,
                            .count = recording_.blocks,
                            .max_energy = recording_.peak_of_report,
                            .muted = capture_muted_});
  monitor_.SetPlayoutStatus({.playing = playout_started_,
                             .rate_hz = playout_rate_hz,
                             .count = playout_.blocks,
                             .max_energy = playout_.peak_of_report});
  monitor_.SetLoopbackStatus({.loopbacking = loopback_started_,
                              .default_rate_hz = default_loopback_.activity.format.load().rate_hz,
                              .selected_rate_hz = selected_loopback_.activity.format.load().rate_hz,
                              .count = default_loopback_.activity.blocks,
                              .default_max_energy = default_loopback_.activity.peak_of_report,
                              .selected_max_energy = selected_loopback_.activity.peak_of_report});
  const PcmFormat pushed_format = pushed_.format;
  monitor_.SetOuterPushStatus({.pushing = loopback_mix_mode_,
                               .rate_hz = pushed_format.rate_hz,
                               .channels = pushed_format.channels,
                               .count = pushed_.blocks,
                               .max_energy = pushed_.peak_of_report});
  monitor_.AppendEnergies(recording_.peak_of_second.exchange(0), playout_.peak_of_second.exchange(0));

  AddStatics(a_engine_should_open_play, playout_started_);
  AddStatics(a_engine_should_open_record, recording_started_);
}

void CAudioCore::ReactivateStalledDevices(AudioDeviceModule& device) {
  const uint32_t recorded = recording_.blocks;
  const uint32_t played = playout_.blocks;
  const uint32_t looped_back = default_loopback_.activity.blocks;
  const bool playout_stalled = monitor_.CheckPlayoutError(device.IsPlaying(), played);
  const bool recording_stalled = monitor_.CheckRecordingError(device.IsRecording(), recorded);
  const bool loopback_stalled = monitor_.CheckLoopbackError(loopback_started_, looped_back);

  if (recording_stalled) {
    recording_choice_.RequestReset();
    AudioLog("Audio record error occurred ,try reactivate record: %d, %d", passes_, recorded);
  }
  if (playout_stalled) {
    playout_choice_.RequestReset();
    AudioLog("Audio playout error occurred ,try reactivate playout: %d, %d", passes_, played);
  }
  if (loopback_stalled) {
    AudioLog("Audio loopback error occurred ,try reactivate loopback: %d, %d", passes_, looped_back);
    RestartRecordfromRender();
  }
}

/// Also runs on a client's thread, when a scenario stops.
void CAudioCore::LogDeviceStatus() {
  monitor_.OnLogRecordStatus();
  monitor_.OnLogOuterDataPushStatus();
  monitor_.OnLogLoopbackStatus();
  for (StreamActivity* stream :
       {&recording_, &playout_, &default_loopback_.activity, &selected_loopback_.activity, &pushed_}) {
    stream->peak_of_report = 0;
  }
  monitor_.LogEnergyHistory();
}

}  // namespace varadid
