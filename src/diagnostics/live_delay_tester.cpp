#include "diagnostics/live_delay_tester.h"

#include <ravoaudio/audio_capture.h>
#include <ravoaudio/audio_engine.h>
#include <ravoaudio/audio_render.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "core/audio_core.h"
#include "diagnostics/processing_hook.h"
#include "system/critical_section.h"

namespace varadid {
namespace {

enum class Mode { kTransport, kHook };

class CAudioDelayTestImp final : public IAudioDelayTest,
                                 public vozerididozirar::AudioTransport,
                                 public IAudioCaptureNotify,
                                 public IAudioRenderNotify {
 public:
  ~CAudioDelayTestImp() override { Stop(); }

  void Release() override { delete this; }

  bool StartTransport16k(const char* text, int length, IAudioDelayTestSink* sink) override {
    return Start(text, length, sink, kFeatureVOIP, Mode::kTransport);
  }
  bool StartTransport32k(const char* text, int length, IAudioDelayTestSink* sink) override {
    return Start(text, length, sink, kFeatureHDVOIP, Mode::kTransport);
  }
  bool StartHook16k(const char* text, int length, IAudioDelayTestSink* sink) override {
    return Start(text, length, sink, kFeatureVOIP, Mode::kHook);
  }
  bool StartHook32k(const char* text, int length, IAudioDelayTestSink* sink) override {
    return Start(text, length, sink, kFeatureHDVOIP, Mode::kHook);
  }
  void StopTransport16k() override { Stop(); }
  void StopTransport32k() override { Stop(); }
  void StopHook16k() override { Stop(); }
  void StopHook32k() override { Stop(); }

  int32_t Recording(int16_t* samples, uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                    uint32_t sample_rate_hz, uint32_t /*total_delay_ms*/, int32_t /*clock_drift*/,
                    uint32_t /*current_mic_level*/, bool /*key_pressed*/, uint32_t& /*new_mic_level*/) override {
    recording_seen_ = true;
    if (playout_seen_) Capture(samples, samples_per_channel, bytes_per_frame, channels, sample_rate_hz);
    return 0;
  }

  int32_t NeedMorePlayData(uint32_t samples_per_channel, uint8_t bytes_per_frame, uint8_t channels,
                           uint32_t sample_rate_hz, int16_t* samples, uint32_t& samples_delivered,
                           int64_t* /*elapsed_time_ms*/, int64_t* /*ntp_time_ms*/) override {
    playout_seen_ = true;
    std::memset(samples, 0, size_t{samples_per_channel} * bytes_per_frame);
    if (recording_seen_) Render(samples_per_channel, bytes_per_frame, channels, sample_rate_hz, samples);
    samples_delivered = samples_per_channel;
    return 0;
  }

  bool OnCaptureAudioData(const void* pcm, int bytes, int bytes_per_frame, int /*vad*/) override {
    Capture(static_cast<const int16_t*>(pcm), bytes / bytes_per_frame, bytes_per_frame, 1, sample_rate_hz_);
    return true;
  }

  bool OnRenderAudioData(void* buffer, int bytes, int bytes_per_frame, int /*playout_delay_ms*/) override {
    std::memset(buffer, 0, bytes);
    Render(bytes / bytes_per_frame, bytes_per_frame, 1, sample_rate_hz_, static_cast<int16_t*>(buffer));
    return true;
  }

  void GetAudioFormat(int* /*sample_rate_hz*/, int* /*channels*/) override {}
  bool OnVolumeVisNotify(int* /*level*/) override { return true; }

 private:
  bool Start(const char* text, int length, IAudioDelayTestSink* sink, AudioEngineFeature feature, Mode mode);
  void InstallHook(CAudioCore& core);
  bool StartStreams();
  void Stop();

  void Capture(const int16_t* data, int frames, int bytes_per_frame, int channels, int rate_hz) {
    CCountedLockGuard guard(sink_lock_);
    sink_->OnCapture(data, frames, bytes_per_frame, channels, rate_hz);
  }

  void Render(int frames, int bytes_per_frame, int channels, int rate_hz, int16_t* buffer) {
    CCountedLockGuard guard(sink_lock_);
    sink_->OnRender(frames, bytes_per_frame, channels, rate_hz, buffer);
  }

  std::unique_ptr<IAudioEngine> engine_;  // Null while idle.
  std::atomic<bool> recording_seen_ = false;
  std::atomic<bool> playout_seen_ = false;
  CCountedLock sink_lock_;
  IAudioDelayTestSink* sink_ = nullptr;
  std::unique_ptr<IAudioCapture> capture_;
  std::unique_ptr<IAudioRender> render_;
  AudioProcessingHookImpl hook_;
  int sample_rate_hz_ = 0;
};

bool CAudioDelayTestImp::Start(const char* text, int length, IAudioDelayTestSink* sink, AudioEngineFeature feature,
                               Mode mode) {
  Stop();
  if (!sink) return false;
  engine_.reset(length > 0 ? CreateAudioEngine(text, length, nullptr, nullptr)
                           : CreateAudioEngine(nullptr, 0, nullptr, nullptr));
  if (!engine_) return false;

  // Devices that another user of the engine keeps running call at once.
  sink_ = sink;
  sample_rate_hz_ = feature == kFeatureHDVOIP ? 32000 : 16000;
  recording_seen_ = playout_seen_ = false;

  CAudioCore& core = *CAudioCore::Instance();
  core.SetExternalTransport(mode == Mode::kTransport ? this : nullptr);
  if (mode == Mode::kHook) InstallHook(core);
  engine_->Start(feature);
  engine_->SetLoudspeakerStatus(true);
  if (StartStreams()) return true;
  Stop();
  return false;
}

void CAudioDelayTestImp::InstallHook(CAudioCore& core) {
  hook_.Wrap(core.GetProcessing().Current());
  if (hook_.wrapped()) core.GetProcessing().Use(&hook_);
}

bool CAudioDelayTestImp::StartStreams() {
  capture_.reset(engine_->CreateAudioCapture());
  if (!capture_) return false;
  capture_->SetFormat(sample_rate_hz_, 1, 16);
  capture_->Start(this);

  render_.reset(engine_->CreateAudioRender());
  if (!render_) return false;
  render_->Open(sample_rate_hz_, 1, 16, 0);
  render_->Start(this);
  return true;
}

void CAudioDelayTestImp::Stop() {
  if (!engine_) return;
  // First, or the sink of a transport test would get a block from the streams, in their format.
  capture_.reset();
  render_.reset();

  CAudioCore& core = *CAudioCore::Instance();
  if (hook_.wrapped()) {
    core.GetProcessing().Use(hook_.wrapped());
    hook_.Wrap(nullptr);
  } else {
    core.SetExternalTransport(nullptr);
  }
  engine_->Stop();
  engine_.reset();
}

}  // namespace

IAudioDelayTest* NewAudioDelayTest() { return new (std::nothrow) CAudioDelayTestImp; }

}  // namespace varadid
