// The sequence of scenarios. Nothing here touches a device: it leaves requests for the device thread.

#include "core/audio_core.h"
#include "system/clock.h"
#include "system/log.h"

namespace varadid {
namespace {

// A client that only plays tends to start again soon, and reopening the speaker is slow and may click.
constexpr uint32_t kPlayoutLingerMs = 30000;

}  // namespace

void CAudioCore::Start(AudioEngineFeature feature) {
  const CCountedLockGuard guard(SingletonLock());
  const auto size = static_cast<int>(scenarios_.size());
  if (!scenarios_.empty() && scenarios_.back() == feature) {
    AudioLog("AudioCore Start, feature:%d is at the end of sequence, size:%d", feature, size);
    return;
  }
  AudioLog("AudioCore Start, push feature:%d, size:%d", feature, size);
  scenarios_.push_back(feature);
  ApplyFeature(feature);
}

void CAudioCore::Stop() {
  const CCountedLockGuard guard(SingletonLock());
  AudioLog("AudioCore Stop, gAudioEngineFeature:%d, size:%d", CurrentFeature(), static_cast<int>(scenarios_.size()));
  StopFeature();
  if (!scenarios_.empty()) scenarios_.pop_back();
  if (scenarios_.empty()) return;

  AudioLog("AudioCore Stop, gAudioEngineFeature:%d, size:%d, restart feature:%d", CurrentFeature(),
           static_cast<int>(scenarios_.size()), scenarios_.back());
  ApplyFeature(scenarios_.back());
}

void CAudioCore::ApplyFeature(AudioEngineFeature feature) {
  const uint32_t start_ms = TickCountMs();
  ++start_depth_;
  if (processing_) processing_->set_rate_hz(kProcessingRateHz);
  peripherals_.SetSavedFeature(feature);

  // Only the wishes are withdrawn: the next pass sees what still runs, and stops it.
  play_back_mode_.Want(false);
  loopback_capture_.Want(false);
  mode_recovery_requested_ = false;
  microphone_location_.Settle(0);

  recording_ran_ = false;
  playout_ran_ = false;
  recording_.format = PcmFormat();
  playout_.format = PcmFormat();
  recording_.ForgetLastCallback();
  playout_.ForgetLastCallback();
  default_loopback_.activity.ForgetLastCallback();
  playout_stalled_ = false;
  last_playout_buffer_ms_ = 0;

  if (gAudioEngineFeature.exchange(feature) != feature) {
    recording_choice_.RequestReset();
    playout_choice_.RequestReset();
    EventStatics().CountFeatureChange();
  }

  AudioLog("AudioCore Start: %d, %u, %u, %d, %d", feature, recording_.blocks.load(), playout_.blocks.load(),
           start_depth_, TickCountMs() - start_ms);
  playout_stop_deadline_ms_ = 0;
  stopped_ = false;
}

void CAudioCore::StopFeature() {
  const uint32_t start_ms = TickCountMs();
  --start_depth_;
  stopped_ = true;

  if (recording_started_) {
    playout_choice_.RequestReset();
  } else {
    playout_stop_deadline_ms_ = std::max(start_ms + kPlayoutLingerMs, 1u);
  }
  recording_choice_.RequestReset();

  LogDeviceStatus();
  monitor_.ResetRecordAndPlayout(recording_.blocks, playout_.blocks);
  monitor_.ResetLoopback(default_loopback_.activity.blocks);
  monitor_.ResetOuterPush(pushed_.blocks);
  ElapseStatics().Reset();

  pushed_queue_.Clear();
  const auto selected_frames = static_cast<uint32_t>(selected_loopback_queue_.Clear());
  const auto mixed_frames = static_cast<uint32_t>(mixed_loopback_queue_.Clear());
  StopAudioSaver();

  AudioLog("AudioCore Stop: %d, %u, %u, %d, %d, %u, %u", CurrentFeature(), recording_.blocks.load(),
           playout_.blocks.load(), start_depth_, TickCountMs() - start_ms, selected_frames, mixed_frames);
}

bool CAudioCore::InVoiceCall() {
  const AudioEngineFeature feature = gAudioEngineFeature;
  return feature == kFeatureVOIP || feature == kFeatureHDVOIP;
}

bool CAudioCore::IsUnprocessedBroadcast() const {
  return gAudioEngineFeature == kFeatureLiveBroadcast && !IsNoiseSuppressionEnabled() && !IsEchoCancellationEnabled() &&
         !IsAutoGainControlEnabled();
}

}  // namespace varadid
