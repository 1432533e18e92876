#include "core/audio_core.h"

#include <new>

#include "core/streams/audio_capture.h"
#include "core/streams/audio_render.h"
#include "signal/siglib_init.h"
#include "system/clock.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr int32_t kElapseSlots = 11;  // The capture fan-out, the render pull and the nine taps.

// The core's own streams in the statistics; those of the clients follow.
constexpr int32_t kCoreCaptureStreamId = 0;
constexpr int32_t kCorePlayoutStreamId = 1;

CCountedLock gSingletonLock;
std::atomic<CAudioCore*> gInstance = nullptr;  // Written under the lock.
int32_t gEngineReferences = 0;

}  // namespace

CCountedLock& CAudioCore::SingletonLock() { return gSingletonLock; }

CAudioCore* CAudioCore::Instance() {
  if (CAudioCore* core = gInstance) return core;
  const CCountedLockGuard guard(gSingletonLock);
  if (!gInstance) gInstance = new (std::nothrow) CAudioCore;
  return gInstance;
}

bool CAudioCore::AddEngineRef() {
  const CCountedLockGuard guard(gSingletonLock);
  if (!Instance()) return false;
  ++gEngineReferences;
  return true;
}

void CAudioCore::ReleaseEngineRef() {
  const CCountedLockGuard guard(gSingletonLock);
  if (--gEngineReferences == 0) DestroyInstance();
}

void CAudioCore::DestroyInstance() {
  const CCountedLockGuard guard(gSingletonLock);
  delete gInstance.load();  // The pointer stays meanwhile: a listener may use the engine until the threads have ended.
  gInstance = nullptr;
}

CAudioCore::CAudioCore()
    : statics_(kElapseSlots),
      renders_(*this),
      captures_(*this),
      processing_(CreateProcessing()),
      last_stream_id_(kCorePlayoutStreamId) {
  statics_.addAudioStreamStatics(kCoreCaptureStreamId, kStreamLocalCapture);
  statics_.addAudioStreamStatics(kCorePlayoutStreamId, kStreamLocalRender);
  CreateDeviceManagementThread();
  AudioLog("CAudioCore::CAudioCore() RAVO Audio Engine Version: %s", kEngineVersion);
}

CAudioCore::~CAudioCore() {
  StopFeature();
  ReleaseDeviceManagementThread();
  StopPlaybackAudioRecord();  // Its thread calls the client, who may call back while all the parts are still there.
}

std::unique_ptr<vozerididozirar::AudioProcessing> CAudioCore::CreateProcessing() {
  using namespace vozerididozirar;

  SigLib_Init();
  std::unique_ptr<AudioProcessing> processing(NewAudioProcessing());
  if (!processing) return nullptr;

  processing->GetHighPassFilter()->SetEnabled(true);
  processing->GetEchoCancellation()->set_echo_suppression_level(kEchoSuppressHigh);
  processing->GetEchoControlMobile()->set_echo_route(kEchoRouteLoudest);
  processing->GetNoiseSuppression()->set_aggressiveness(kNoiseStrongest);
  processing->GetEchoCancellation()->set_drift_compensation(false);

  GainControl& gain = *processing->GetGainControl();
  gain.set_analog_limits(0, 255);
  gain.set_target_level_dbfs(3);
  gain.set_compression_gain_db(0);
  gain.set_mode(GainControl::kAutoDigital);

  processing->GetVoiceDetection()->SetEnabled(true);
  processing->GetVoiceDetection()->set_detection_likelihood(kLikelihoodModerate);
  return processing;
}

IAudioCapture* CAudioCore::CreateAudioCapture() { return new (std::nothrow) CAudioCapture(captures_, NextStreamId()); }

IAudioRender* CAudioCore::CreateAudioRender() { return new (std::nothrow) CAudioRender(renders_, NextStreamId()); }

uint64_t CAudioCore::NextStreamId() { return static_cast<uint32_t>(last_stream_id_.Increment()); }

void CAudioCore::CallTap(const Tap& tap, const PcmBlock& block) {
  if (raw_audio_listener_.IsEmpty()) return;
  const AudioInfoNotifyHolder::Lease lease = raw_audio_listener_.Get();
  IAudioInfoNotify* listener = lease.listener();
  if (!listener) return;

  const uint32_t start_ms = TickCountMs();
  (listener->*tap.deliver)(block.samples, block.bytes, sizeof(int16_t), block.format.rate_hz,
                           static_cast<uint8_t>(block.format.channels));
  (ElapseStatics().*tap.add_elapse)(TickCountMs() - start_ms);
}

void CAudioCore::AddStatics(AudioStaticsKey key, int32_t value) {
  statics_.GetEngineGlobalStaticsHolder()->AddStatics(key, value);
}

}  // namespace varadid
