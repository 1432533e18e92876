/*
 * Declares the module that sends captured and rendered audio through its stages, with one pass for
 * each direction. The caller's formats lead to processing rates and to one buffer per direction,
 * and a rebuild has to succeed before either pass may run. One lock, shared with the components,
 * guards the state that a rebuild replaces, while simple values such as the delay and the key flag
 * are atomics that can be read without it. The order of the data members matters, because some are
 * built from those above them.
 */
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "processing/agc/agc_manager_direct.h"
#include "processing/audio_buffer.h"
#include "processing/audio_format.h"
#include "processing/audio_processing.h"
#include "processing/echo_cancellation_impl.h"
#include "processing/echo_control_mobile_impl.h"
#include "processing/gain_control_for_new_agc.h"
#include "processing/gain_control_impl.h"
#include "processing/high_pass_filter_impl.h"
#include "processing/level_estimator_impl.h"
#include "processing/noise_suppression_impl.h"
#include "processing/pre_proc_impl.h"
#include "processing/stage_dump_set.h"
#include "processing/transient/transient_suppressor.h"
#include "processing/voice_detection_impl.h"
#include "system/critical_section.h"

namespace vozerididozirar {

/// The processing module. Its formats and settings are in audio_processing_impl.cpp, the passes in pipelines.cpp.
class AudioProcessingImpl : public AudioProcessing {
 public:
  static constexpr int kCaptureDelayLimitMs = 800;

  /// InitializeAll must follow.
  explicit AudioProcessingImpl(const ProcessingOptions& options);
  ~AudioProcessingImpl() override;

  ProcessingError InitializeWithFormats(int input_rate_hz, int output_rate_hz, int render_rate_hz,
                                        SampleLayout input_layout, SampleLayout output_layout,
                                        SampleLayout render_layout) override;
  ProcessingError InitializeAll() override;
  void ApplyOptions(const ProcessingOptions& options) final;

  ProcessingError set_rate_hz(int rate_hz) override;
  int rate_hz() const override { return input_rate_hz(); }
  int input_rate_hz() const override { return capture_input_.rate_hz(); }
  int processing_rate_hz() const override { return capture_processing_.rate_hz(); }
  int band_rate_hz() const override;
  int input_channel_count() const override { return capture_input_.channels(); }
  int output_channel_count() const override { return capture_output_.channels(); }
  // Counts the channels that are processed, which are kept apart from those of render_input_, the
  // format on the caller's side.
  int render_channel_count() const override { return render_processing_.channels(); }

  void set_output_muted(bool muted) override;
  bool output_muted() const override { return output_muted_; }

  ProcessingError ProcessCaptureFloat(const float* const* source, int frames, int input_rate_hz,
                                      SampleLayout input_layout, int output_rate_hz, SampleLayout output_layout,
                                      float* const* destination) override;
  ProcessingError ProcessCaptureFrame(AudioFrame* frame) override;
  ProcessingError AnalyzeRenderFloat(const float* const* channels, int frames, int rate_hz,
                                     SampleLayout layout) override;
  ProcessingError AnalyzeRenderFrame(AudioFrame* frame) override;

  ProcessingError set_capture_delay_ms(int delay_ms) override;
  int capture_delay_ms() const override { return capture_delay_ms_; }
  // Tells a delay of 0 that was given from no delay at all, since capture_delay_ms() starts at 0
  // too.
  bool capture_delay_was_set() const override { return capture_delay_set_; }
  void set_key_pressed(bool pressed) override { key_pressed_ = pressed; }
  bool key_pressed() const override { return key_pressed_; }
  void set_delay_bias_ms(int bias_ms) override { delay_bias_ms_ = bias_ms; }
  int delay_bias_ms() const override { return delay_bias_ms_; }

  ProcessingError StartRecordingToStream(FILE* stream) override;
  ProcessingError StartRecordingToPath(const char* path) override;
  ProcessingError StartRecordingToPlatformFile(void* handle) override;
  // Refuses in every state, so a recording that was started does not end through this call.
  ProcessingError StopRecording() override { return kProcUnsupportedOperation; }

  // The inline getters from here on lend their pointers: components_ owns the objects, which die
  // with the module. A caller must not delete them or keep them longer.
  EchoCancellation* GetEchoCancellation() const override { return echo_cancellation_; }
  // Has the same interface as the getter above but leads to another object with settings of its
  // own. Since the pre-processor does the cancelling in the capture pass, settings meant to be
  // heard there belong on this one.
  EchoCancellation* GetPreProcessor() const override { return pre_processor_; }
  EchoControlMobile* GetEchoControlMobile() const override { return mobile_echo_; }
  GainControl* GetGainControl() const override;
  HighPassFilter* GetHighPassFilter() const override { return high_pass_filter_; }
  LevelEstimator* GetLevelEstimator() const override { return level_estimator_; }
  NoiseSuppression* GetNoiseSuppression() const override { return noise_suppression_; }
  VoiceDetection* GetVoiceDetection() const override { return voice_detection_; }

  void ReservedSetting(int /*value*/) override {}

  // All five paths have the same type, so the compiler does not notice two that are swapped. The
  // input comes last here, although it is the earliest point in the signal's way.
  void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise, const char* output,
                      const char* input) override;
  void StopStageDump() override;

 protected:
  virtual void DumpStage(const AudioBuffer& audio, DumpPoint point, bool merge_bands);
  /// Replaces both buffers and prepares the components for the current formats.
  virtual ProcessingError RebuildUnderLock();
  /// Puts the new gain control in charge of the gain control component. Only before InitializeAll.
  void EnterNewAgcMode() { new_agc_mode_ = true; }

 private:
  /// What the callers hand in and get back.
  struct Formats {
    int input_rate_hz;
    int output_rate_hz;
    int render_rate_hz;
    int input_channels;
    int output_channels;
    int render_channels;

    // Compares all six fields, so a single difference makes two sets unequal: the same rates with
    // 2 render channels in place of 1 count as other formats.
    bool operator==(const Formats&) const = default;
  };

  /// The rates that the stages run at. The highest is processed as two bands of the middle one.
  static constexpr int kNarrowRateHz = 8000;
  // At 32000 a chunk of 10 ms has 320 frames and becomes two bands of 160, the size of a whole
  // chunk at 16000. Stages that work on a band thus meet no more than 160 frames.
  static constexpr int kWideRateHz = 16000;
  static constexpr int kSplitRateHz = 32000;

  // The component pointers are const members and can be set only while the module is constructed.
  // An initialiser that adds to components_ needs that vector to exist already, so it has to stay
  // declared above them.
  template <typename Component>
  Component* AddComponent();

  // A capture call names only the input and output side, and a render call only the render side.
  // The part that a call leaves out has to come from the formats in force.
  Formats formats() const;
  ProcessingError CheckFormats(const Formats& wanted) const;
  ProcessingError ConfigureFormats(const Formats& wanted);
  ProcessingError ConfigureFormatsIfChanged(const Formats& wanted);
  ProcessingError Rebuild();
  void SetUpNewAgc();
  void SetUpTransientSuppressor();

  // Takes no audio as an argument, unlike the two methods below, so the chunk has to be in
  // capture_audio_ beforehand.
  ProcessingError RunCapturePipeline();
  ProcessingError RunBandStages(AudioBuffer& audio, bool merge_for_dumps);
  void SuppressTransients(AudioBuffer& audio);
  ProcessingError RunRenderPipeline();

  bool MobileEchoOn() const { return mobile_echo_->IsEnabled(); }
  /// Whether any enabled stage alters samples, as opposed to only measuring them.
  bool AnyCaptureChange() const;
  // The mode alone is not enough: while the gain control stage is disabled, this is false even in
  // the new mode.
  bool NewAgcOn() const { return new_agc_mode_ && gain_control_->IsEnabled(); }
  bool MustWriteBack(bool changed) const;
  bool BandSplitNeeded(bool changed) const;
  bool BandMergeNeeded(bool changed) const;

  // Re-entrant, and shared with every component. Guards all below that is neither atomic nor constant.
  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();

  // Owns the components below. They are prepared in the order in which they are declared.
  std::vector<std::unique_ptr<ProcessingComponent>> components_;
  EchoCancellationImpl* const echo_cancellation_;  // Prepared, but in no pass: the pre-processor does its work.
  EchoControlMobileImpl* const mobile_echo_;
  PreProcImpl* const pre_processor_;
  GainControlImpl* const gain_control_;
  HighPassFilterImpl* const high_pass_filter_;
  LevelEstimatorImpl* const level_estimator_;
  NoiseSuppressionImpl* const noise_suppression_;
  VoiceDetectionImpl* const voice_detection_;

  AudioFormat capture_input_;
  AudioRate capture_processing_;
  AudioFormat capture_output_;
  AudioFormat render_input_;
  AudioFormat render_processing_;
  // Both buffers are null after construction and are replaced on a rebuild, so a pointer into
  // either must not be kept across one.
  std::unique_ptr<AudioBuffer> capture_audio_;
  std::unique_ptr<AudioBuffer> render_audio_;
  bool prepared_ = false;  // The last rebuild succeeded. No pass runs until one has.

  // Each value is atomic alone, not together with the others. A reader can see a new delay while
  // capture_delay_set_ is still old, or the reverse, so no decision should need two of them to
  // match.
  std::atomic<int> capture_delay_ms_ = 0;
  std::atomic<int> delay_bias_ms_ = 0;
  std::atomic<bool> capture_delay_set_ = false;
  std::atomic<bool> output_muted_ = false;
  std::atomic<bool> key_pressed_ = false;

  bool new_agc_mode_ = false;
  // Built from *gain_control_, so it must stay declared below that pointer. Members are destroyed
  // in reverse order, so the adapter is gone before components_ frees the gain control that it was
  // given.
  const std::unique_ptr<GainControlForNewAgc> gain_adapter_ = std::make_unique<GainControlForNewAgc>(*gain_control_);
  // Null outside the new mode, so test NewAgcOn() or the pointer before use.
  std::unique_ptr<AgcManagerDirect> agc_manager_;  // Only in that mode.

  bool transient_suppression_ = false;
  std::unique_ptr<TransientSuppressor> transient_suppressor_;  // Made when first needed.
  // Fixed at construction: options applied later cannot change it.
  const BeamformingOption beamforming_;
  StageDumpSet stage_dumps_;
};

}  // namespace vozerididozirar
