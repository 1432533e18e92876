#pragma once

#include <cstdint>

namespace varadid {

/// Listens to the audio at nine points on its way to the captures. Register it with IAudioEngine::setlistener().
///
/// Every call brings `bytes` of interleaved 16-bit PCM (`bytes_per_sample` is 2), valid during the call only. "The
/// output format" is the one set by IAudioEngine::SetCaptureOutputFormat().
///
/// A call comes on the thread that produced the block: the capture thread, a loopback thread or the thread that pushed
/// the audio. Calls may therefore overlap, and they must return quickly, because a device is waiting.
class IAudioInfoNotify {
 public:
  virtual ~IAudioInfoNotify() = default;  ///< The engine never deletes a listener.

  /// Each microphone block before processing, with capture mute and the virtual microphone volume applied, in the
  /// output format.
  virtual void OnRecordRawData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample, uint32_t sample_rate_hz,
                               uint8_t channels) = 0;

  /// Each microphone block after processing, in stereo at the processing rate. While a live broadcast bypasses the
  /// processing, the block comes in the output format instead.
  virtual void OnRecordProcessedData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                     uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each block as the captures receive it, with all chosen sources mixed in.
  virtual void OnFinalCaptureData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                  uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each loopback block of the selected endpoint in the endpoint's format, with capture mute and its volume applied.
  virtual void OnSelectLoopbackRawData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                       uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each loopback block of the default endpoint in the endpoint's format, with capture mute and its volume applied.
  virtual void OnLoopbackRawData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                 uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each processed microphone block in the output format, before other sources are mixed in.
  virtual void OnRecordOutputData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                  uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each loopback block of the selected endpoint in the output format.
  virtual void OnSelectLoopbackData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                    uint32_t sample_rate_hz, uint8_t channels) = 0;

  /// Each loopback block of the default endpoint in the output format.
  virtual void OnLoopbackData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample, uint32_t sample_rate_hz,
                              uint8_t channels) = 0;

  /// In the output format: each loopback block before it is queued or delivered, and each pushed block after the
  /// mix that it leads.
  virtual void OnExternalSourceData(const int16_t* data, uint32_t bytes, uint32_t bytes_per_sample,
                                    uint32_t sample_rate_hz, uint8_t channels) = 0;
};

}  // namespace varadid
