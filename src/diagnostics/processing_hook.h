#pragma once

#include "processing/audio_processing.h"

namespace varadid {

/// Stands in front of a processing module and hides the far end from it, so that the echo stays in the capture while
/// all else is processed as usual. Everything but AnalyzeRenderFrame() is passed on unchanged.
class AudioProcessingHookImpl final : public vozerididozirar::AudioProcessing {
 public:
  using AudioFrame = vozerididozirar::AudioFrame;
  using Error = vozerididozirar::ProcessingError;
  using Layout = vozerididozirar::SampleLayout;

  /// The module is not owned. Change it only while nobody calls the hook, and call the hook only while it has one.
  void Wrap(AudioProcessing* module) { module_ = module; }
  AudioProcessing* wrapped() const { return module_; }

  Error AnalyzeRenderFrame(AudioFrame* frame) override {
    if (!frame) return module_->AnalyzeRenderFrame(nullptr);
    AudioFrame silence(nullptr, frame->sampleRateHz / 100, frame->sampleRateHz, frame->channels);
    return module_->AnalyzeRenderFrame(&silence);
  }

  virtual int HookReserved() { return 0; }

  Error InitializeWithFormats(int input_rate_hz, int output_rate_hz, int render_rate_hz, Layout input_layout,
                              Layout output_layout, Layout render_layout) override {
    return module_->InitializeWithFormats(input_rate_hz, output_rate_hz, render_rate_hz, input_layout, output_layout,
                                          render_layout);
  }
  Error InitializeAll() override { return module_->InitializeAll(); }
  void ApplyOptions(const vozerididozirar::ProcessingOptions& options) override { module_->ApplyOptions(options); }
  Error set_rate_hz(int rate_hz) override { return module_->set_rate_hz(rate_hz); }
  int rate_hz() const override { return module_->rate_hz(); }
  int input_rate_hz() const override { return module_->input_rate_hz(); }
  int processing_rate_hz() const override { return module_->processing_rate_hz(); }
  int band_rate_hz() const override { return module_->band_rate_hz(); }
  int input_channel_count() const override { return module_->input_channel_count(); }
  int output_channel_count() const override { return module_->output_channel_count(); }
  int render_channel_count() const override { return module_->render_channel_count(); }
  void set_output_muted(bool muted) override { module_->set_output_muted(muted); }
  bool output_muted() const override { return module_->output_muted(); }
  Error ProcessCaptureFloat(const float* const* source, int frames, int input_rate_hz, Layout input_layout,
                            int output_rate_hz, Layout output_layout, float* const* destination) override {
    return module_->ProcessCaptureFloat(source, frames, input_rate_hz, input_layout, output_rate_hz, output_layout,
                                        destination);
  }
  Error ProcessCaptureFrame(AudioFrame* frame) override { return module_->ProcessCaptureFrame(frame); }
  Error AnalyzeRenderFloat(const float* const* channels, int frames, int rate_hz, Layout layout) override {
    return module_->AnalyzeRenderFloat(channels, frames, rate_hz, layout);
  }
  Error set_capture_delay_ms(int delay_ms) override { return module_->set_capture_delay_ms(delay_ms); }
  int capture_delay_ms() const override { return module_->capture_delay_ms(); }
  bool capture_delay_was_set() const override { return module_->capture_delay_was_set(); }
  void set_key_pressed(bool pressed) override { module_->set_key_pressed(pressed); }
  bool key_pressed() const override { return module_->key_pressed(); }
  void set_delay_bias_ms(int bias_ms) override { module_->set_delay_bias_ms(bias_ms); }
  int delay_bias_ms() const override { return module_->delay_bias_ms(); }
  Error StartRecordingToStream(FILE* stream) override { return module_->StartRecordingToStream(stream); }
  Error StartRecordingToPath(const char* path) override { return module_->StartRecordingToPath(path); }
  Error StartRecordingToPlatformFile(void* handle) override { return module_->StartRecordingToPlatformFile(handle); }
  Error StopRecording() override { return module_->StopRecording(); }
  vozerididozirar::EchoCancellation* GetEchoCancellation() const override { return module_->GetEchoCancellation(); }
  vozerididozirar::EchoCancellation* GetPreProcessor() const override { return module_->GetPreProcessor(); }
  vozerididozirar::EchoControlMobile* GetEchoControlMobile() const override { return module_->GetEchoControlMobile(); }
  vozerididozirar::GainControl* GetGainControl() const override { return module_->GetGainControl(); }
  vozerididozirar::HighPassFilter* GetHighPassFilter() const override { return module_->GetHighPassFilter(); }
  vozerididozirar::LevelEstimator* GetLevelEstimator() const override { return module_->GetLevelEstimator(); }
  vozerididozirar::NoiseSuppression* GetNoiseSuppression() const override { return module_->GetNoiseSuppression(); }
  vozerididozirar::VoiceDetection* GetVoiceDetection() const override { return module_->GetVoiceDetection(); }
  void ReservedSetting(int value) override { module_->ReservedSetting(value); }
  void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise, const char* output,
                      const char* input) override {
    module_->StartStageDump(after_high_pass, after_echo, after_noise, output, input);
  }
  void StopStageDump() override { module_->StopStageDump(); }

 private:
  AudioProcessing* module_ = nullptr;
};

}  // namespace varadid
