/*
 * Converts each 10 ms block to 8 kHz mono, asks the detector about it and stretches a finding of
 * voice by a hangover. The holder compares the format on every block, replaces the monitor when it
 * differs and carries the mode across. A replacement starts with no hangover left, even in the
 * middle of speech.
 */
#include "preproc/voice_activity_monitor.h"

#include <array>

namespace varadid {
namespace {

using namespace vozerididozirar;

constexpr int kDetectorRateHz = 8000;
constexpr int kDetectorSamples = kDetectorRateHz / 100;
constexpr int kHangoverBlocks = 51;
constexpr int kHighestMode = 3;

}  // namespace

VoiceActivityMonitor::VoiceActivityMonitor(int sample_rate_hz, int channels)
    : sample_rate_hz_(sample_rate_hz), channels_(channels), converter_(sample_rate_hz, kDetectorRateHz, channels, 1) {
  // Without memory the detector stays null and refuses every block, which counts as no voice.
  VadEngineState* detector = nullptr;
  VadEngine_Create(&detector);
  detector_.reset(detector);
  VadEngine_Init(detector);
  SetMode(kDefaultMode);
}

VoiceActivityState VoiceActivityMonitor::Process(const int16_t* block, int /*samples_per_channel*/) {
  std::array<int16_t, kDetectorSamples> narrow{};
  converter_.ConvertFrame10ms(block, narrow.data());
  // Any result but 1 counts as no voice, errors included, so a failing detector lets the hangover
  // run out.
  if (VadEngine_Process(detector_.get(), kDetectorRateHz, narrow.data(), kDetectorSamples) == 1) {
    hangover_blocks_left_ = kHangoverBlocks;
    return kVoiceActive;
  }
  if (hangover_blocks_left_ == 0) return kVoicePassive;
  // Voice in block 0 makes blocks 1 to 51 hangover, which is 510 ms, and block 52 passive. New
  // voice refills the count.
  --hangover_blocks_left_;
  return kVoiceHangover;
}

int VoiceActivityMonitor::SetMode(int mode) { return VadEngine_SetMode(detector_.get(), mode); }

bool VoiceActivityMonitor::FormatDiffers(int sample_rate_hz, int channels) const {
  return sample_rate_hz != sample_rate_hz_ || channels != channels_;
}

VoiceActivityState VoiceActivityMonitorHolder::Process(const int16_t* block, int sample_rate_hz, int channels) {
  if (!monitor_ || monitor_->FormatDiffers(sample_rate_hz, channels)) {
    monitor_ = std::make_unique<VoiceActivityMonitor>(sample_rate_hz, channels);
    // The constructor has just set the default mode.
    monitor_->SetMode(mode_);
  }
  return monitor_->Process(block, sample_rate_hz / 100);
}

int VoiceActivityMonitorHolder::SetMode(int mode) {
  // Checked here because without a monitor nothing else would refuse the mode. A valid one is kept
  // for the monitor to come.
  if (mode < 0 || mode > kHighestMode) return -1;
  mode_ = mode;
  return monitor_ ? monitor_->SetMode(mode) : 0;
}

}  // namespace varadid
