#pragma once

#include <atomic>

#include "processing/audio_buffer.h"
#include "processing/echo/echo_canceller.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

/// The floating-point echo canceller, with one instance for every pair of a capture and a render channel.
///
/// The module keeps it configured but leaves it out of its passes, where the pre-processor does the echo work.
class EchoCancellationImpl final : public Stage<EchoCancellation, EchoCancellerInstance> {
 public:
  using Stage::Stage;

  ProcessingError SetEnabled(bool enabled) override;
  void ApplyOptions(const ProcessingOptions& options) override;

  ProcessingError set_drift_compensation(bool enabled) override { return Configure(drift_compensation_, enabled); }
  bool drift_compensation() const override { return drift_compensation_; }
  void set_capture_drift_samples(int drift) override;
  int capture_drift_samples() const override { return drift_samples_; }

  ProcessingError set_echo_suppression_level(EchoSuppressionLevel level) override;
  EchoSuppressionLevel echo_suppression_level() const override { return suppression_level_; }
  bool capture_has_echo() const override { return has_echo_; }

  ProcessingError set_metrics_collection(bool enabled) override { return Configure(metrics_collection_, enabled); }
  bool metrics_collection() const override { return metrics_collection_; }
  ProcessingError ReadEchoMetrics(EchoQualityMetrics* metrics) override;

  ProcessingError set_delay_logging(bool enabled) override { return Configure(delay_logging_, enabled); }
  bool delay_logging() const override { return delay_logging_; }
  ProcessingError ReadDelayMetrics(int* median_ms, int* spread_ms, float* poor_fraction) override;

  EchoCancellerCore* GetEchoCoreHandle() const override;

  ProcessingError ProcessCapture(AudioBuffer& audio);
  ProcessingError ProcessRender(const AudioBuffer& audio);

 private:
  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  int PushSettings(void* handle) override;
  void FreeHandle(void* handle) override { EchoCanceller_Free(AsCore(handle)); }
  int RequiredHandleCount() const override { return module_.output_channel_count() * module_.render_channel_count(); }
  ProcessingError TranslateHandleError(void* handle) const override;

  std::atomic<bool> drift_compensation_ = false;
  std::atomic<bool> metrics_collection_ = false;
  std::atomic<EchoSuppressionLevel> suppression_level_ = kEchoSuppressModerate;
  std::atomic<int> drift_samples_ = 0;
  std::atomic<bool> drift_given_ = false;
  std::atomic<bool> has_echo_ = false;
  std::atomic<bool> delay_logging_ = false;
  EchoOptionA extended_filter_;
  EchoOptionB reported_delay_;
};

}  // namespace vozerididozirar
