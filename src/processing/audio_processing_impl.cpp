#include "processing/audio_processing_impl.h"

#include <algorithm>
#include <utility>

#include "signal/resampler/sinc_resampler.h"
#include "system/file.h"

namespace vozerididozirar {

AudioProcessing* NewAudioProcessing() { return NewAudioProcessingWithOptions(ProcessingOptions()); }

AudioProcessing* NewAudioProcessingWithOptions(const ProcessingOptions& options) {
  return NewAudioProcessingFull(options, nullptr);
}

AudioProcessing* NewAudioProcessingFull(const ProcessingOptions& options, void* /*extra*/) {
  auto module = std::make_unique<AudioProcessingImpl>(options);
  return module->InitializeAll() == kProcOk ? module.release() : nullptr;
}

template <typename Component>
Component* AudioProcessingImpl::AddComponent() {
  auto component = std::make_unique<Component>(*this, *lock_);
  Component* const added = component.get();
  components_.push_back(std::move(component));
  return added;
}

AudioProcessingImpl::AudioProcessingImpl(const ProcessingOptions& options)
    : echo_cancellation_(AddComponent<EchoCancellationImpl>()),
      mobile_echo_(AddComponent<EchoControlMobileImpl>()),
      pre_processor_(AddComponent<PreProcImpl>()),
      gain_control_(AddComponent<GainControlImpl>()),
      high_pass_filter_(AddComponent<HighPassFilterImpl>()),
      level_estimator_(AddComponent<LevelEstimatorImpl>()),
      noise_suppression_(AddComponent<NoiseSuppressionImpl>()),
      voice_detection_(AddComponent<VoiceDetectionImpl>()),
      beamforming_(options.GetBeamformingOption()) {
  ApplyOptions(options);
}

AudioProcessingImpl::~AudioProcessingImpl() {
  const CriticalSectionGuard guard(*lock_);
  for (const auto& component : components_) component->DestroyHandles();
  stage_dumps_.Stop();
}

void AudioProcessingImpl::ApplyOptions(const ProcessingOptions& options) {
  const CriticalSectionGuard guard(*lock_);
  for (const auto& component : components_) component->ApplyOptions(options);
  const bool wanted = options.GetTransientSuppressionOption().enabled;
  if (std::exchange(transient_suppression_, wanted) != wanted) SetUpTransientSuppressor();
}

ProcessingError AudioProcessingImpl::InitializeWithFormats(int input_rate_hz, int output_rate_hz, int render_rate_hz,
                                                           SampleLayout input_layout, SampleLayout output_layout,
                                                           SampleLayout render_layout) {
  const CriticalSectionGuard guard(*lock_);
  return ConfigureFormats({input_rate_hz, output_rate_hz, render_rate_hz, LayoutChannelCount(input_layout),
                           LayoutChannelCount(output_layout), LayoutChannelCount(render_layout)});
}

ProcessingError AudioProcessingImpl::InitializeAll() {
  const CriticalSectionGuard guard(*lock_);
  return Rebuild();
}

ProcessingError AudioProcessingImpl::set_rate_hz(int rate_hz) {
  const CriticalSectionGuard guard(*lock_);
  Formats wanted = formats();
  wanted.input_rate_hz = wanted.output_rate_hz = rate_hz;
  return ConfigureFormats(wanted);
}

int AudioProcessingImpl::band_rate_hz() const { return std::min(processing_rate_hz(), kWideRateHz); }

AudioProcessingImpl::Formats AudioProcessingImpl::formats() const {
  return {capture_input_.rate_hz(),  capture_output_.rate_hz(),  render_input_.rate_hz(),
          capture_input_.channels(), capture_output_.channels(), render_input_.channels()};
}

ProcessingError AudioProcessingImpl::CheckFormats(const Formats& wanted) const {
  // A few kHz is the least that gives the resampler a chunk long enough for its kernel.
  const int lowest_rate_hz = std::min({wanted.input_rate_hz, wanted.output_rate_hz, wanted.render_rate_hz});
  if (ChunkFrames(lowest_rate_hz) < SincResampler::kMinRequestFrames) return kProcBadSampleRate;

  const auto [fewest, most] = std::minmax({wanted.input_channels, wanted.output_channels, wanted.render_channels});
  if (fewest < 1 || most > 2 || wanted.input_channels < wanted.output_channels) return kProcBadChannelCount;
  const bool fits_microphones = wanted.input_channels == std::ssize(beamforming_.positions);
  if (beamforming_.enabled && (!fits_microphones || wanted.output_channels > 1)) return kProcBadChannelCount;
  return kProcOk;
}

ProcessingError AudioProcessingImpl::ConfigureFormats(const Formats& wanted) {
  if (const ProcessingError error = CheckFormats(wanted)) return error;
  capture_input_.Assign(wanted.input_rate_hz, wanted.input_channels);
  capture_output_.Assign(wanted.output_rate_hz, wanted.output_channels);
  render_input_.Assign(wanted.render_rate_hz, wanted.render_channels);

  // Nothing is gained by processing a band that the input or the output lacks.
  const int useful_rate_hz = std::min(wanted.input_rate_hz, wanted.output_rate_hz);
  if (useful_rate_hz <= kNarrowRateHz) {
    capture_processing_.Assign(kNarrowRateHz);
    render_processing_.Assign(kNarrowRateHz, 1);
  } else {
    capture_processing_.Assign(useful_rate_hz <= kWideRateHz || MobileEchoOn() ? kWideRateHz : kSplitRateHz);
    render_processing_.Assign(wanted.render_rate_hz == kSplitRateHz ? kSplitRateHz : kWideRateHz, 1);
  }
  return Rebuild();
}

ProcessingError AudioProcessingImpl::ConfigureFormatsIfChanged(const Formats& wanted) {
  return prepared_ && wanted == formats() ? kProcOk : ConfigureFormats(wanted);
}

ProcessingError AudioProcessingImpl::Rebuild() {
  const ProcessingError error = RebuildUnderLock();
  prepared_ = error == kProcOk;
  return error;
}

ProcessingError AudioProcessingImpl::RebuildUnderLock() {
  render_audio_ = std::make_unique<AudioBuffer>(render_input_.chunk_frames(), render_input_.channels(),
                                                render_processing_.chunk_frames(), render_processing_.channels(),
                                                render_processing_.chunk_frames());
  const int channels = beamforming_.enabled ? capture_input_.channels() : capture_output_.channels();
  capture_audio_ =
      std::make_unique<AudioBuffer>(capture_input_.chunk_frames(), capture_input_.channels(),
                                    capture_processing_.chunk_frames(), channels, capture_output_.chunk_frames());
  for (const auto& component : components_) {
    if (const ProcessingError error = component->PrepareHandles()) return error;
  }
  SetUpNewAgc();
  SetUpTransientSuppressor();
  return kProcOk;
}

void AudioProcessingImpl::SetUpNewAgc() {
  if (!new_agc_mode_) return;
  if (!agc_manager_) agc_manager_ = std::make_unique<AgcManagerDirect>(gain_control_, gain_adapter_.get());
  agc_manager_->Initialize();
  agc_manager_->SetMuted(output_muted_);
}

void AudioProcessingImpl::SetUpTransientSuppressor() {
  if (!transient_suppression_) return;
  if (!transient_suppressor_) transient_suppressor_ = std::make_unique<TransientSuppressor>();
  transient_suppressor_->Setup(processing_rate_hz(), band_rate_hz(), output_channel_count());
}

GainControl* AudioProcessingImpl::GetGainControl() const {
  if (new_agc_mode_) return gain_adapter_.get();
  return gain_control_;
}

void AudioProcessingImpl::set_output_muted(bool muted) {
  output_muted_ = muted;
  const CriticalSectionGuard guard(*lock_);
  if (agc_manager_) agc_manager_->SetMuted(output_muted_);
}

ProcessingError AudioProcessingImpl::set_capture_delay_ms(int delay_ms) {
  const int64_t biased_ms = int64_t{delay_ms} + delay_bias_ms_;
  const int64_t clamped_ms = std::clamp<int64_t>(biased_ms, 0, kCaptureDelayLimitMs);
  capture_delay_ms_ = static_cast<int>(clamped_ms);
  capture_delay_set_ = true;
  return clamped_ms == biased_ms ? kProcOk : kProcParameterWarning;
}

ProcessingError AudioProcessingImpl::StartRecordingToStream(FILE* stream) {
  return stream ? kProcUnsupportedOperation : kProcNullPointer;
}

ProcessingError AudioProcessingImpl::StartRecordingToPath(const char* path) {
  return path ? kProcUnsupportedOperation : kProcNullPointer;
}

ProcessingError AudioProcessingImpl::StartRecordingToPlatformFile(void* handle) {
  const ScopedFile stream(FileFromOsHandleForWriting(handle));
  return StartRecordingToStream(stream.get());
}

void AudioProcessingImpl::StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise,
                                         const char* output, const char* input) {
  const CriticalSectionGuard guard(*lock_);
  stage_dumps_.Start({after_high_pass, after_echo, after_noise, output, input});
}

void AudioProcessingImpl::StopStageDump() {
  const CriticalSectionGuard guard(*lock_);
  stage_dumps_.Stop();
}

void AudioProcessingImpl::DumpStage(const AudioBuffer& audio, DumpPoint point, bool merge_bands) {
  stage_dumps_.Write(point, audio, merge_bands);
}

}  // namespace vozerididozirar
