#pragma once

#include <cstddef>
#include <cstdint>

#include "processing/processing_error.h"

// The control interfaces of the processing module's stages. The module owns the objects behind them.
//
// Any thread may call. Setters wait for a running pass; plain getters do not. Every stage starts disabled. A setter
// that refuses its argument returns kProcBadParameter and keeps the old value.

namespace vozerididozirar {

struct EchoCancellerCore;

enum EchoSuppressionLevel : int32_t { kEchoSuppressLow, kEchoSuppressModerate, kEchoSuppressHigh };

/// How loudly the speaker reaches the microphone; each step doubles the suppression.
enum MobileEchoRoute : int32_t {
  kEchoRouteSoftest,
  kEchoRouteSoft,
  kEchoRouteMedium,
  kEchoRouteLoud,
  kEchoRouteLoudest,
};

enum NoiseAggressiveness : int32_t { kNoiseMild, kNoiseModerate, kNoiseStrong, kNoiseStrongest };

/// How readily a chunk is taken for voice.
enum VoiceLikelihood : int32_t { kLikelihoodVeryLow, kLikelihoodLow, kLikelihoodModerate, kLikelihoodHigh };

/// One echo measure in dB; -100 stands for "not available".
struct MetricStats {
  int32_t instant;
  int32_t average;
  int32_t maximum;
  int32_t minimum;
};

struct EchoQualityMetrics {
  MetricStats residual_echo_return_loss;
  MetricStats echo_return_loss;
  MetricStats echo_return_loss_enhancement;
  MetricStats non_linear_input_loss;
};

/// Removes the rendered signal's echo from the capture. Cannot be switched on while the mobile echo control is.
class EchoCancellation {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  /// For capture and render devices on different clocks. The drift must then be given before every chunk.
  virtual ProcessingError set_drift_compensation(bool enabled) = 0;
  virtual bool drift_compensation() const = 0;
  virtual void set_capture_drift_samples(int drift) = 0;
  virtual int capture_drift_samples() const = 0;

  virtual ProcessingError set_echo_suppression_level(EchoSuppressionLevel level) = 0;
  virtual EchoSuppressionLevel echo_suppression_level() const = 0;

  /// Whether the last captured chunk held echo.
  virtual bool capture_has_echo() const = 0;

  virtual ProcessingError set_metrics_collection(bool enabled) = 0;
  virtual bool metrics_collection() const = 0;
  /// kProcNotEnabled unless the stage and its metrics are on.
  virtual ProcessingError ReadEchoMetrics(EchoQualityMetrics* metrics) = 0;

  virtual ProcessingError set_delay_logging(bool enabled) = 0;
  virtual bool delay_logging() const = 0;
  /// kProcNotEnabled unless the stage and its delay logging are on.
  virtual ProcessingError ReadDelayMetrics(int* median_ms, int* spread_ms, float* poor_fraction) = 0;
  virtual ProcessingError ReadDelayMedianAndSpread(int* median_ms, int* spread_ms) {
    float poor_fraction = 0;
    return ReadDelayMetrics(median_ms, spread_ms, &poor_fraction);
  }

  /// The first echo canceller core, or null when the stage has none.
  virtual EchoCancellerCore* GetEchoCoreHandle() const = 0;

  /// The sound now leaves by another speaker: what was learnt about the echo path no longer holds.
  virtual void NotifySpeekerRouting() {}
  /// Switches the output equaliser on, for good.
  virtual ProcessingError SetEQ() { return kProcOk; }
  /// Starts adapting afresh, and mutes the next `hangover_chunks` captured chunks meanwhile.
  virtual void Reset(int /*hangover_chunks*/) {}

  virtual ~EchoCancellation() = default;
};

/// A light fixed-point echo control for 8 and 16 kHz. Needs the capture delay before every chunk.
class EchoControlMobile {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  virtual ProcessingError set_echo_route(MobileEchoRoute route) = 0;
  virtual MobileEchoRoute echo_route() const = 0;

  virtual ProcessingError set_comfort_noise(bool enabled) = 0;
  virtual bool comfort_noise() const = 0;

  /// An echo path saved at the end of one call spares the next call its learning time.
  virtual ProcessingError LoadEchoPath(const void* bytes, size_t size) = 0;
  virtual ProcessingError SaveEchoPath(void* bytes, size_t size) const = 0;

  virtual ~EchoControlMobile() = default;
};

/// Keeps captured speech at a target level.
class GainControl {
 public:
  enum GainMode : int32_t {
    kAutoAnalog,    ///< Recommends a microphone level, which the caller applies and reports back before every chunk.
    kAutoDigital,   ///< Adapts an emulated microphone level itself.
    kFixedDigital,  ///< Only compresses and limits.
  };

  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  /// The microphone's level for the next chunk, within the analog limits.
  virtual ProcessingError set_capture_analog_level(int level) = 0;
  /// The level to set the microphone to after a chunk.
  virtual int capture_analog_level() = 0;

  virtual ProcessingError set_mode(GainMode mode) = 0;
  virtual GainMode get_mode() const = 0;

  /// The peak level aimed at, in dB below full scale: 0 to 31.
  virtual ProcessingError set_target_level_dbfs(int level) = 0;
  virtual int get_target_level_dbfs() const = 0;

  /// The most that the compressor adds: 0 to 90 dB.
  virtual ProcessingError set_compression_gain_db(int gain) = 0;
  virtual int get_compression_gain_db() const = 0;

  /// Holds loud input at the target level.
  virtual ProcessingError enable_limiter(bool enabled) = 0;
  virtual bool limiter_enabled() const = 0;

  /// The range of the microphone's level, within 0 to 65535.
  virtual ProcessingError set_analog_limits(int minimum, int maximum) = 0;
  virtual int analog_limit_min() const = 0;
  virtual int analog_limit_max() const = 0;

  /// Whether the last chunk clipped although the microphone's level can go no lower.
  virtual bool capture_saturated() const = 0;

  virtual ~GainControl() = default;
};

/// Removes DC and rumble from the capture.
class HighPassFilter {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  virtual ~HighPassFilter() = default;
};

/// Measures the processed capture.
class LevelEstimator {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  /// The RMS level since the last call, 0 to 127 dB below full scale; kProcNotEnabled while the stage is off.
  virtual int CaptureLevel() = 0;

  virtual ~LevelEstimator() = default;
};

/// Removes steady background noise from the capture.
class NoiseSuppression {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  virtual ProcessingError set_aggressiveness(NoiseAggressiveness level) = 0;
  virtual NoiseAggressiveness aggressiveness() const = 0;

  /// Always kProcUnsupportedOperation: the fixed-point suppressor offers no such figure.
  virtual float speech_likelihood() const = 0;

  virtual ~NoiseSuppression() = default;
};

/// Marks every captured chunk as voice, hangover or silence. While it is off, every chunk counts as voice.
class VoiceDetection {
 public:
  virtual ProcessingError SetEnabled(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;

  virtual bool capture_has_voice() const = 0;
  /// Decides for the next chunk in the detector's place.
  virtual ProcessingError set_capture_has_voice(bool has_voice) = 0;

  virtual ProcessingError set_detection_likelihood(VoiceLikelihood likelihood) = 0;
  virtual VoiceLikelihood detection_likelihood() const = 0;

  /// The detector sees one chunk at a time, so only 10 is accepted.
  virtual ProcessingError set_frame_ms(int frame_ms) = 0;
  virtual int frame_ms() const = 0;

  virtual ~VoiceDetection() = default;
};

/// How the new gain control reads and sets the microphone's volume.
class VolumeCallbacks {
 public:
  virtual ~VolumeCallbacks() = default;
  virtual void ApplyMicVolume(int level) = 0;
  virtual int GetMicVolume() = 0;
};

}  // namespace vozerididozirar
