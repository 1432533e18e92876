#pragma once

#include <atomic>

#include "preproc/pre_proc.h"
#include "processing/audio_buffer.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

/// The stage that does the module's echo work: one pre-processing engine per pair of a capture and a render channel.
/// The engine's own noise stage always runs too, whatever the module's noise suppression is set to.
///
/// The engine finds the delay itself and keeps no metrics, so most settings are only remembered.
class PreProcImpl final : public Stage<EchoCancellation, PreProcState> {
 public:
  using Stage::Stage;

  ProcessingError SetEnabled(bool enabled) override;
  ProcessingError set_drift_compensation(bool enabled) override { return Configure(drift_compensation_, enabled); }
  bool drift_compensation() const override { return drift_compensation_; }
  void set_capture_drift_samples(int drift) override { drift_samples_ = drift; }
  int capture_drift_samples() const override { return drift_samples_; }
  ProcessingError set_echo_suppression_level(EchoSuppressionLevel /*level*/) override { return kProcOk; }
  EchoSuppressionLevel echo_suppression_level() const override { return kEchoSuppressModerate; }
  bool capture_has_echo() const override { return has_echo_; }
  ProcessingError set_metrics_collection(bool enabled) override { return Configure(metrics_collection_, enabled); }
  bool metrics_collection() const override { return metrics_collection_; }
  ProcessingError ReadEchoMetrics(EchoQualityMetrics* metrics) override;
  ProcessingError set_delay_logging(bool enabled) override { return Configure(delay_logging_, enabled); }
  bool delay_logging() const override { return delay_logging_; }
  ProcessingError ReadDelayMetrics(int* median_ms, int* spread_ms, float* poor_fraction) override;
  EchoCancellerCore* GetEchoCoreHandle() const override { return nullptr; }

  /// These two do not wait for a running pass; the next captured chunk carries them out.
  void NotifySpeekerRouting() override;
  void Reset(int hangover_chunks) override;
  ProcessingError SetEQ() override;

  /// A chunk that an engine refuses is no error: the remaining engines just skip it.
  ProcessingError ProcessCapture(AudioBuffer& audio);
  ProcessingError ProcessRender(const AudioBuffer& audio);

 private:
  void TakeResetRequests();
  void DoReset();
  bool ProcessChannel(PreProcState* engine, AudioBuffer& audio, int channel, bool& has_echo) const;
  int InitEngine(PreProcState* engine) const;

  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  int PushSettings(void* handle) override;
  void FreeHandle(void* handle) override { PreProc_Free(AsCore(handle)); }
  int RequiredHandleCount() const override { return module_.output_channel_count() * module_.render_channel_count(); }

  std::atomic<bool> drift_compensation_ = false;
  std::atomic<bool> metrics_collection_ = false;
  std::atomic<bool> delay_logging_ = false;
  std::atomic<bool> equaliser_ = false;
  std::atomic<int> drift_samples_ = 0;
  std::atomic<bool> has_echo_ = false;

  std::atomic<bool> route_changed_ = false;
  std::atomic<bool> reset_pending_ = false;
  std::atomic<int> requested_hangover_ = 0;
  int hangover_ = 0;  // Chunks still to be muted. Only the capture pass counts it, so no request can be overwritten.
};

}  // namespace vozerididozirar
