// The capture and render passes of the processing module.

#include <algorithm>

#include "processing/audio_processing_impl.h"
#include "system/log.h"

namespace vozerididozirar {
namespace {

// Being listed is not enough: both frame passes also refuse what lies above kSplitRateHz.
constexpr int kSupportedCaptureRates[] = {8000, 16000, 32000, 48000};

bool IsSupportedRate(int rate_hz) { return std::ranges::count(kSupportedCaptureRates, rate_hz) > 0; }

}  // namespace

// Frames are never resampled, so one whose rate the stages do not run at is refused. Where that is known beforehand, it
// is refused before it can reconfigure the module.

ProcessingError AudioProcessingImpl::ProcessCaptureFrame(AudioFrame* frame) {
  const CriticalSectionGuard guard(*lock_);
  if (!frame) return kProcNullPointer;
  if (!IsSupportedRate(frame->sampleRateHz)) return kProcBadSampleRate;
  // Tested ahead of the kSplitRateHz limit, so with mobile echo control on, a rate that breaks
  // both rules is reported as an unsupported component, not as a bad rate.
  if (MobileEchoOn() && frame->sampleRateHz > kWideRateHz) {
    RAVO_LOG(Error) << "Mobile echo control only supports 16 or 8 kHz sample rates";
    return kProcUnsupportedComponent;
  }
  if (frame->sampleRateHz > kSplitRateHz) return kProcBadSampleRate;

  // Starts from the present formats, so that the render side keeps its own.
  Formats wanted = formats();
  wanted.input_rate_hz = wanted.output_rate_hz = frame->sampleRateHz;
  wanted.input_channels = wanted.output_channels = frame->channels;
  if (const ProcessingError error = ConfigureFormatsIfChanged(wanted)) return error;
  // The chunk size belongs to the configured input, so it can be compared only now. A frame
  // refused here may already have reconfigured the module.
  if (frame->samplesPerChannel != capture_input_.chunk_frames()) return kProcBadFrameLength;
  if (frame->sampleRateHz != capture_processing_.rate_hz()) return kProcBadSampleRate;

  capture_audio_->LoadFrame(frame);
  if (const ProcessingError error = RunCapturePipeline()) return error;
  capture_audio_->StoreFrame(frame, MustWriteBack(AnyCaptureChange()));
  return kProcOk;
}

ProcessingError AudioProcessingImpl::AnalyzeRenderFrame(AudioFrame* frame) {
  const CriticalSectionGuard guard(*lock_);
  if (!frame) return kProcNullPointer;
  const int rate_hz = frame->sampleRateHz;
  // The render rate has to equal that of the capture input, so a new rate must arrive on the
  // capture side first.
  if (!IsSupportedRate(rate_hz) || rate_hz != capture_input_.rate_hz() || rate_hz > kSplitRateHz) {
    return kProcBadSampleRate;
  }

  Formats wanted = formats();
  wanted.render_rate_hz = rate_hz;
  wanted.render_channels = frame->channels;
  if (const ProcessingError error = ConfigureFormatsIfChanged(wanted)) return error;
  if (frame->samplesPerChannel != render_input_.chunk_frames()) return kProcBadFrameLength;
  if (rate_hz != render_processing_.rate_hz()) return kProcBadSampleRate;

  render_audio_->LoadFrame(frame);
  return RunRenderPipeline();
}

ProcessingError AudioProcessingImpl::ProcessCaptureFloat(const float* const* source, int frames, int input_rate_hz,
                                                         SampleLayout input_layout, int output_rate_hz,
                                                         SampleLayout output_layout, float* const* destination) {
  const CriticalSectionGuard guard(*lock_);
  if (!source || !destination) return kProcNullPointer;

  Formats wanted = formats();
  wanted.input_rate_hz = input_rate_hz;
  wanted.output_rate_hz = output_rate_hz;
  wanted.input_channels = LayoutChannelCount(input_layout);
  wanted.output_channels = LayoutChannelCount(output_layout);
  if (const ProcessingError error = ConfigureFormatsIfChanged(wanted)) return error;
  if (frames != capture_input_.chunk_frames()) return kProcBadFrameLength;

  capture_audio_->LoadFloat(source, input_layout);
  // For beamforming every microphone is loaded, but the stages and the destination only have the output's channels.
  capture_audio_->set_channel_count(capture_output_.channels());
  if (const ProcessingError error = RunCapturePipeline()) return error;
  // The caller's destination has to be filled even when no stage changed anything, so this store
  // has no condition.
  capture_audio_->StoreFloat(destination);
  return kProcOk;
}

ProcessingError AudioProcessingImpl::AnalyzeRenderFloat(const float* const* channels, int frames, int rate_hz,
                                                        SampleLayout layout) {
  const CriticalSectionGuard guard(*lock_);
  if (!channels) return kProcNullPointer;

  Formats wanted = formats();
  wanted.render_rate_hz = rate_hz;
  wanted.render_channels = LayoutChannelCount(layout);
  if (const ProcessingError error = ConfigureFormatsIfChanged(wanted)) return error;
  if (frames != render_input_.chunk_frames()) return kProcBadFrameLength;

  render_audio_->LoadFloat(channels, layout);
  return RunRenderPipeline();
}

// An error from a stage ends the pass at once. The later stages and the merge are skipped, and
// both callers return before they store, so the caller's output is not written.
ProcessingError AudioProcessingImpl::RunCapturePipeline() {
  AudioBuffer& audio = *capture_audio_;
  // Clipping has to be looked for in the samples as they came in, before a stage can change them.
  if (NewAgcOn()) {
    agc_manager_->CheckClipping(audio.Int16ChannelsReadOnly()[0], audio.channel_count(), audio.frames_per_channel());
  }
  const bool changed = AnyCaptureChange();

  DumpStage(audio, kDumpInput, /*merge_bands=*/false);
  if (BandSplitNeeded(changed)) audio.SplitBands();
  if (const ProcessingError error = RunBandStages(audio, BandMergeNeeded(changed))) return error;
  if (BandMergeNeeded(changed)) audio.MergeBands();
  DumpStage(audio, kDumpOutput, /*merge_bands=*/false);
  // Works on whole channels, hence after the merge. It also reads the lowest band, which is why
  // BandSplitNeeded asks for a split on its behalf.
  if (transient_suppression_) SuppressTransients(audio);

  // Comes last, so that it measures the finished signal.
  if (const ProcessingError error = level_estimator_->ProcessCapture(audio)) return error;
  // Cleared only after a full pass; an error above returns with the flag as it was.
  capture_delay_set_ = false;
  return kProcOk;
}

ProcessingError AudioProcessingImpl::RunBandStages(AudioBuffer& audio, bool merge_for_dumps) {
  // The copy is taken ahead of the high-pass filter, so it holds the bands unfiltered and with
  // their noise.
  if (MobileEchoOn() && noise_suppression_->IsEnabled()) audio.SaveLowBands();
  if (const ProcessingError error = high_pass_filter_->ProcessCapture(audio)) return error;
  DumpStage(audio, kDumpAfterHighPass, merge_for_dumps);

  if (const ProcessingError error = mobile_echo_->ProcessCapture(audio)) return error;
  if (const ProcessingError error = pre_processor_->ProcessCapture(audio)) return error;
  DumpStage(audio, kDumpAfterEcho, merge_for_dumps);

  if (const ProcessingError error = noise_suppression_->ProcessCapture(audio)) return error;
  DumpStage(audio, kDumpAfterNoise, merge_for_dumps);

  if (const ProcessingError error = gain_control_->AnalyzeCapture(audio)) return error;
  if (const ProcessingError error = voice_detection_->ProcessCapture(audio)) return error;
  if (NewAgcOn() && !beamforming_.enabled) {
    agc_manager_->ProcessBand(audio.Int16BandsOfChannelReadOnly(0)[0], audio.frames_per_band(), band_rate_hz());
  }
  // The second half of gain control runs last, after voice detection and the AGC manager have seen
  // the bands.
  return gain_control_->ProcessCapture(audio);
}

void AudioProcessingImpl::SuppressTransients(AudioBuffer& audio) {
  // Without an AGC manager to ask, the audio counts as certain speech.
  const float voice_probability = agc_manager_ ? agc_manager_->voice_likelihood() : 1;
  transient_suppressor_->Process(audio.FloatChannels()[0], audio.frames_per_channel(), audio.channel_count(),
                                 audio.FloatBandsOfChannelReadOnly(0)[0], audio.frames_per_band(),
                                 audio.keyboard_channel(), audio.keyboard_frames(), voice_probability, key_pressed_);
}

// The render audio is analysed and not handed back, so split bands are not merged again. In the
// new AGC mode the gain control does not get to see it.
ProcessingError AudioProcessingImpl::RunRenderPipeline() {
  AudioBuffer& audio = *render_audio_;
  if (render_processing_.rate_hz() == kSplitRateHz) audio.SplitBands();
  if (const ProcessingError error = pre_processor_->ProcessRender(audio)) return error;
  if (const ProcessingError error = mobile_echo_->ProcessRender(audio)) return error;
  return new_agc_mode_ ? kProcOk : gain_control_->ProcessRender(audio);
}

// Level estimation and voice detection only read the audio, so they do not count even when they
// are on. The result decides on splitting, merging and writing back.
bool AudioProcessingImpl::AnyCaptureChange() const {
  return beamforming_.enabled || std::ranges::any_of(components_, [this](const auto& component) {
           const bool only_measures = component.get() == level_estimator_ || component.get() == voice_detection_;
           return component->component_on() && !only_measures;
         });
}

// Transient suppression and a different number of channels alter the output without showing up in
// `changed`.
bool AudioProcessingImpl::MustWriteBack(bool changed) const {
  return changed || transient_suppression_ || capture_output_.channels() != capture_input_.channels();
}

// Voice detection and transient suppression read the bands but do not alter them. For these alone
// the bands are split and not merged, since the whole channels still hold the right samples.
bool AudioProcessingImpl::BandSplitNeeded(bool changed) const {
  const bool bands_used = changed || voice_detection_->IsEnabled() || transient_suppression_;
  return bands_used && processing_rate_hz() == kSplitRateHz;
}

bool AudioProcessingImpl::BandMergeNeeded(bool changed) const {
  return changed && processing_rate_hz() == kSplitRateHz;
}

}  // namespace vozerididozirar
