#include "processing/gain_control_impl.h"

#include <algorithm>
#include <numeric>

namespace vozerididozirar {
namespace {

constexpr int kMaxCompressionGainDb = 90;
constexpr int kMaxAnalogLevel = 65535;

GainCoreMode CoreMode(GainControl::GainMode mode) {
  constexpr GainCoreMode kCoreModes[] = {kCoreModeAnalog, kCoreModeDigital, kCoreModeFixed};
  return kCoreModes[mode];
}

}  // namespace

ProcessingError GainControlImpl::set_capture_analog_level(int level) {
  level_given_ = true;
  if (level < analog_min_ || level > analog_max_) return kProcBadParameter;
  analog_level_ = level;
  return kProcOk;
}

ProcessingError GainControlImpl::set_mode(GainMode mode) {
  if (mode < kAutoAnalog || mode > kFixedDigital) return kProcBadParameter;
  const CriticalSectionGuard guard(lock_);
  return Restart(mode, analog_min_, analog_max_);
}

ProcessingError GainControlImpl::set_analog_limits(int minimum, int maximum) {
  if (minimum < 0 || maximum > kMaxAnalogLevel || maximum < minimum) return kProcBadParameter;
  const CriticalSectionGuard guard(lock_);
  return Restart(mode_, minimum, maximum);
}

ProcessingError GainControlImpl::Restart(GainMode mode, int minimum, int maximum) {
  const GainMode old_mode = mode_.exchange(mode);
  const int old_minimum = analog_min_.exchange(minimum);
  const int old_maximum = analog_max_.exchange(maximum);
  const ProcessingError error = PrepareHandles();
  if (error != kProcOk) {
    mode_ = old_mode;
    analog_min_ = old_minimum;
    analog_max_ = old_maximum;
    PrepareHandles();
  }
  return error;
}

ProcessingError GainControlImpl::set_target_level_dbfs(int level) {
  if (level < 0 || level > kMaxTargetLevelDbfs) return kProcBadParameter;
  return Configure(target_level_dbfs_, level);
}

ProcessingError GainControlImpl::set_compression_gain_db(int gain) {
  if (gain < 0 || gain > kMaxCompressionGainDb) return kProcBadParameter;
  return Configure(compression_gain_db_, gain);
}

ProcessingError GainControlImpl::PrepareHandles() {
  const ProcessingError error = Stage::PrepareHandles();
  if (error == kProcOk && component_on()) channel_levels_.assign(handle_count(), analog_level_);
  return error;
}

ProcessingError GainControlImpl::AnalyzeCapture(AudioBuffer& audio) {
  if (!component_on() || mode_ == kFixedDigital) return kProcOk;
  const int given_level = analog_level_;
  std::ranges::fill(channel_levels_, given_level);
  for (int channel = 0; channel < handle_count(); ++channel) {
    int16_t* const* bands = audio.Int16BandsOfChannel(channel);
    const int result = mode_ == kAutoAnalog
                           ? GainCore_AnalyzeCapture(core_at(channel), bands, audio.frames_per_band())
                           : GainCore_EmulateMicLevel(core_at(channel), bands, audio.band_count(),
                                                      audio.frames_per_band(), given_level, &channel_levels_[channel]);
    if (result != 0) return kProcUnspecified;
  }
  return kProcOk;
}

ProcessingError GainControlImpl::ProcessCapture(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  if (mode_ == kAutoAnalog && !level_given_) return kProcStreamParameterNotSet;

  const bool echo = module_.GetPreProcessor()->capture_has_echo();
  saturated_ = false;
  for (int channel = 0; channel < handle_count(); ++channel) {
    int16_t* const* bands = audio.Int16BandsOfChannel(channel);
    int32_t& level = channel_levels_[channel];
    bool saturation_warning = false;
    if (GainCore_Process(core_at(channel), bands, audio.band_count(), audio.frames_per_band(), bands, level, &level,
                         echo, &saturation_warning) != 0) {
      return kProcUnspecified;
    }
    if (saturation_warning) saturated_ = true;
  }
  if (mode_ == kAutoAnalog)
    analog_level_ = std::reduce(channel_levels_.begin(), channel_levels_.end()) / handle_count();
  level_given_ = false;
  return kProcOk;
}

ProcessingError GainControlImpl::ProcessRender(AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  for (int channel = 0; channel < handle_count(); ++channel) {
    if (GainCore_FeedRender(core_at(channel), audio.MixedLowBand(), audio.frames_per_band()) != 0) {
      return kProcUnspecified;
    }
  }
  return kProcOk;
}

void* GainControlImpl::NewHandle() {
  GainCoreInstance* core = nullptr;
  return GainCore_Create(&core) == 0 ? core : nullptr;
}

int GainControlImpl::SetUpHandle(void* handle) {
  return GainCore_Init(AsCore(handle), analog_min_, analog_max_, CoreMode(mode_), module_.processing_rate_hz());
}

int GainControlImpl::PushSettings(void* handle) {
  return GainCore_SetConfig(AsCore(handle), {.target_level_dbfs = static_cast<int16_t>(target_level_dbfs_),
                                             .compression_gain_db = static_cast<int16_t>(compression_gain_db_),
                                             .limiter = limiter_});
}

}  // namespace vozerididozirar
