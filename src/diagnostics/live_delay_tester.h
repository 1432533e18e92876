#pragma once

#include <cstdint>

namespace varadid {

/// The caller's side of a live delay test: it plays what it likes and compares what comes back.
/// Called on the audio threads, one call at a time. The PCM is interleaved and valid during the call only.
class IAudioDelayTestSink {
 public:
  virtual void OnCapture(const int16_t* data, int samples_per_channel, int bytes_per_frame, int channels,
                         int sample_rate_hz) = 0;
  /// `buffer` holds silence on entry.
  virtual void OnRender(int samples_per_channel, int bytes_per_frame, int channels, int sample_rate_hz,
                        int16_t* buffer) = 0;

 protected:
  ~IAudioDelayTestSink() = default;
};

/// Runs the engine in a voice call (16k) or a high-definition one (32k) and connects a sink to it, in one of two modes:
///
/// - **Transport.** The sink takes the engine's place at the devices and works in their formats. It hears nothing
///   until both directions run. Other users of the engine get no audio meanwhile.
/// - **Hook.** The sink is an ordinary mono capture and render at the test's rate, but echo control is denied the far
///   end, so that the echo reaches the capture.
///
/// For one controlling thread, and one running test in the process. A start ends the run before it; it takes the
/// parameter text of CreateAudioEngine(), and gives false without a sink or memory. Any of the stops ends any mode,
/// gives the engine back what was taken from it, and does nothing when idle. After it the sink is not called any more.
class IAudioDelayTest {
 public:
  /// Stops and deletes the test.
  virtual void Release() = 0;

  virtual bool StartTransport16k(const char* parameters, int parameters_length, IAudioDelayTestSink* sink) = 0;
  virtual void StopTransport16k() = 0;
  virtual bool StartTransport32k(const char* parameters, int parameters_length, IAudioDelayTestSink* sink) = 0;
  virtual void StopTransport32k() = 0;
  virtual bool StartHook16k(const char* parameters, int parameters_length, IAudioDelayTestSink* sink) = 0;
  virtual void StopHook16k() = 0;
  virtual bool StartHook32k(const char* parameters, int parameters_length, IAudioDelayTestSink* sink) = 0;
  virtual void StopHook32k() = 0;

 protected:
  ~IAudioDelayTest() = default;
};

/// Null when memory runs out.
IAudioDelayTest* NewAudioDelayTest();

}  // namespace varadid
