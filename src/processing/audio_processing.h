#pragma once

#include <cstdio>

#include "processing/components.h"
#include "processing/processing_error.h"
#include "processing/processing_options.h"
#include "processing/sample_layout.h"
#include "signal/audio_frame.h"

namespace vozerididozirar {

inline constexpr int kChunkMs = 10;

/// Cleans the captured stream and listens to the rendered one, each in chunks of 10 ms.
///
/// The capture thread, the render thread and a control thread may all call at once: one lock keeps passes and setters
/// from overlapping. A chunk in a new format reconfigures the module, and every stage then starts adapting afresh.
/// While the formats stay the same nothing is allocated.
class AudioProcessing {
 public:
  virtual ~AudioProcessing() = default;

  /// Sets the formats ahead of the first chunk, which would otherwise do it.
  virtual ProcessingError InitializeWithFormats(int input_rate_hz, int output_rate_hz, int render_rate_hz,
                                                SampleLayout input_layout, SampleLayout output_layout,
                                                SampleLayout render_layout) = 0;
  /// Starts afresh with the current formats and settings, as for a new call.
  virtual ProcessingError InitializeAll() = 0;
  virtual void ApplyOptions(const ProcessingOptions& options) = 0;

  /// Sets the capture input and output rate, and starts afresh even if they were the same.
  virtual ProcessingError set_rate_hz(int rate_hz) = 0;
  virtual int rate_hz() const = 0;
  virtual int input_rate_hz() const = 0;
  virtual int processing_rate_hz() const = 0;  ///< 8000, 16000 or 32000.
  virtual int band_rate_hz() const = 0;        ///< The rate of the lowest band: 8000 or 16000.
  virtual int input_channel_count() const = 0;
  virtual int output_channel_count() const = 0;
  virtual int render_channel_count() const = 0;  ///< The render is mixed down, so always 1.

  /// Tells the module that the caller discards its output. The module itself silences nothing.
  virtual void set_output_muted(bool muted) = 0;
  virtual bool output_muted() const = 0;

  /// Processes one chunk of samples in -1..1, converting the rate and mixing down as asked. `destination` may be
  /// `source`, and is written only on success.
  virtual ProcessingError ProcessCaptureFloat(const float* const* source, int frames, int input_rate_hz,
                                              SampleLayout input_layout, int output_rate_hz, SampleLayout output_layout,
                                              float* const* destination) = 0;
  /// Processes one chunk at 8, 16 or 32 kHz in place and sets its voice activity. A failure leaves it untouched.
  virtual ProcessingError ProcessCaptureFrame(AudioFrame* frame) = 0;

  /// Shows the echo and gain stages what is about to be played.
  virtual ProcessingError AnalyzeRenderFloat(const float* const* channels, int frames, int rate_hz,
                                             SampleLayout layout) = 0;
  /// The same for a frame, which is only read and must have the capture's rate.
  virtual ProcessingError AnalyzeRenderFrame(AudioFrame* frame) = 0;

  /// The time from a chunk's render analysis to its echo's capture. The bias is added and the sum clamped to 0..800,
  /// with a warning. It counts for the next captured chunk only.
  virtual ProcessingError set_capture_delay_ms(int delay_ms) = 0;
  virtual int capture_delay_ms() const = 0;
  virtual bool capture_delay_was_set() const = 0;

  /// A hint for the transient suppressor.
  virtual void set_key_pressed(bool pressed) = 0;
  virtual bool key_pressed() const = 0;

  virtual void set_delay_bias_ms(int bias_ms) = 0;
  virtual int delay_bias_ms() const = 0;

  /// Debug recording is not supported; see StartStageDump. A platform file handle is taken over and closed.
  virtual ProcessingError StartRecordingToStream(FILE* stream) = 0;
  virtual ProcessingError StartRecordingToPath(const char* path) = 0;
  virtual ProcessingError StartRecordingToPlatformFile(void* /*handle*/) { return kProcUnspecified; }
  virtual ProcessingError StopRecording() = 0;

  /// The stages, which live as long as the module. Echo is removed by the pre-processor; the echo canceller can be
  /// configured but is never run.
  virtual EchoCancellation* GetEchoCancellation() const = 0;
  virtual EchoCancellation* GetPreProcessor() const = 0;
  virtual EchoControlMobile* GetEchoControlMobile() const = 0;
  virtual GainControl* GetGainControl() const = 0;
  virtual HighPassFilter* GetHighPassFilter() const = 0;
  virtual LevelEstimator* GetLevelEstimator() const = 0;
  virtual NoiseSuppression* GetNoiseSuppression() const = 0;
  virtual VoiceDetection* GetVoiceDetection() const = 0;

  /// Has no effect.
  virtual void ReservedSetting(int value) = 0;

  /// Writes the capture at five points as raw interleaved 16-bit PCM at the processing rate. A path that is null or
  /// cannot be opened is skipped.
  virtual void StartStageDump(const char* after_high_pass, const char* after_echo, const char* after_noise,
                              const char* output, const char* input) = 0;
  virtual void StopStageDump() = 0;
};

/// A module for 16 kHz mono with every stage off, or null. The caller deletes it. `extra` is ignored.
AudioProcessing* NewAudioProcessing();
AudioProcessing* NewAudioProcessingWithOptions(const ProcessingOptions& options);
AudioProcessing* NewAudioProcessingFull(const ProcessingOptions& options, void* extra);

}  // namespace vozerididozirar
