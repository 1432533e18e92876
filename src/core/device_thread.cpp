// The device thread: its start and end, its loop, and the life of the device module, which it alone drives.

#include "core/audio_core.h"
#include "core/volume_range.h"
#include "system/clock.h"
#include "system/log.h"
#include "system/process_thread.h"

namespace varadid {
namespace {

using vozerididozirar::ProcessThread;
using vozerididozirar::SleepMilliseconds;

constexpr int32_t kDeviceModuleId = 1;
constexpr uint32_t kInitPollMs = 2;
constexpr uint32_t kInitWaitLimitMs = 10000;  // A driver that hangs must not take the client with it.
constexpr uint32_t kPassesPerEngineReport = 20 * kPassesPerSecond;

SharedDeviceModule::Pointer MakeDeviceModule() {
  auto* module = vozerididozirar::CreateAudioDeviceModule(kDeviceModuleId, vozerididozirar::kPlatformDefaultAudio);
  if (!module) return nullptr;
  module->AddRef();
  return {module, [](vozerididozirar::AudioDeviceModule* last) { last->Release(); }};
}

bool LogIfFailed(int32_t result, const char* text) {
  if (result != 0) AudioLog("%s", text);
  return result != 0;
}

}  // namespace

void CAudioCore::CreateDeviceManagementThread() {
  const CCountedLockGuard guard(SingletonLock());
  if (device_thread_) return;

  const uint32_t start_ms = TickCountMs();
  end_device_thread_ = false;
  device_init_ended_ = false;
  device_thread_ = vozerididozirar::ThreadWrapper::NewThread(
      DeviceThreadFunction, this, vozerididozirar::kThreadPriorityHighest, "CAudioCore.Thread");
  if (!device_thread_->StartThread()) device_thread_.reset();

  int32_t waits = 0;
  for (; device_thread_ && !device_init_ended_ && TickCountMs() - start_ms < kInitWaitLimitMs; ++waits) {
    SleepMilliseconds(kInitPollMs);
  }
  AudioLog("CreateDeviceManagementThread %d %d", waits, TickCountMs() - start_ms);
}

void CAudioCore::ReleaseDeviceManagementThread() {
  const CCountedLockGuard guard(SingletonLock());
  if (!device_thread_) return;

  const uint32_t start_ms = TickCountMs();
  end_device_thread_ = true;
  device_thread_->StopThread();
  device_thread_.reset();
  // The thread releases the devices before it ends, so there is nothing more to wait for.
  AudioLog("ReleaseDeviceManagementThread %d %d", 0, TickCountMs() - start_ms);
}

void CAudioCore::SetExternalTransport(AudioTransport* transport) {
  const CCountedLockGuard guard(SingletonLock());
  transport_ = transport ? transport : this;
  if (const auto device = GetDeviceModule()) device->RegisterAudioCallback(transport_);
}

bool CAudioCore::DeviceThreadFunction(void* core) {
  static_cast<CAudioCore*>(core)->RunDeviceManagement();
  AudioLog("AudioCore.Thread finish.");
  return false;
}

void CAudioCore::RunDeviceManagement() {
  InitAudioDevice();
  device_init_ended_ = true;

  std::unique_ptr<ProcessThread> process_thread;
  ProcessThread::NewProcessThread(process_thread);
  process_thread->StartProcessing();
  process_thread->RegisterModule(&statics_);
  AudioLog("DeviceManagement RegisterModule");

  while (!end_device_thread_) {
    RunPass();
    SleepMilliseconds(kPassMs);
  }

  process_thread->DeRegisterModule(&statics_);
  process_thread->StopProcessing();
  process_thread.reset();
  AudioLog("DeviceManagement DeRegisterModule");

  StopAllStreams();
  UninitAudioDevice();
}

void CAudioCore::RunPass() {
  const SharedDeviceModule::Pointer device = GetDeviceModule();
  if (device) {
    CheckIfNeedResetPlayorRecord(*device);
    if (!stopped_) {
      ActivateDevices(*device);
      ApplySettings(*device);
      peripherals_.PeripheralPass();
    } else if (!loopback_capture_.Wanted()) {
      DoSetRecordfromRenderDevice(*device);  // Listening in on the system can be ended at any time.
    }
  }

  ++passes_;
  if (passes_ % kPassesPerSecond == 0) WatchDevices(device.get());
  if (passes_ % kPassesPerEngineReport == 0) EventStatics().Report(*this);

  const bool active = playout_started_ || recording_started_ || loopback_started_;
  if (active && ++active_passes_ % kPassesPerSecond == 0) ElapseStatics().SnapshotAndReport();
}

void CAudioCore::InitAudioDevice() {
  const uint32_t start_ms = TickCountMs();
  const SharedDeviceModule::Pointer device = MakeDeviceModule();
  if (!device) return;

  device->RegisterAudioCallback(transport_);
  const bool initialized = device->Init() == 0;
  if (initialized) {
    const uint32_t init_end_ms = TickCountMs();
    SelectDefaultDevices(*device);
    const uint32_t selection_end_ms = TickCountMs();
    ReadDeviceVolumes(*device);
    const uint32_t now_ms = TickCountMs();
    AudioLog("CAudioCore::InitAudioDevice %d %d %d", now_ms - selection_end_ms, now_ms - init_end_ms,
             now_ms - start_ms);
  }
  device_module_.Publish(device);
  devices_initialized_ = initialized;
}

void CAudioCore::SelectDefaultDevices(AudioDeviceModule& device) {
  LogIfFailed(device.SetPlayoutDevice(vozerididozirar::kDefaultDevice), "InitAudioDevice: SetPlayoutDevice err");
  playout_choice_.AssumeDefault();
  if (LogIfFailed(device.InitSpeaker(), "InitAudioDevice: InitSpeaker err")) playout_choice_.MarkLost();
  peripherals_.SetFollowDefault(true);

  LogIfFailed(device.SetRecordingDevice(vozerididozirar::kDefaultDevice), "InitAudioDevice: SetRecordingDevice err");
  recording_choice_.AssumeDefault();
  if (LogIfFailed(device.InitMicrophone(), "InitAudioDevice: InitMicrophone err")) recording_choice_.MarkLost();
}

void CAudioCore::ReadDeviceVolumes(AudioDeviceModule& device) {
  device.QueryMicrophoneVolumeAvailable(&microphone_volume_available_);
  device.QuerySpeakerVolumeAvailable(&speaker_volume_available_);

  const VolumeRange speaker_range = VolumeRange::OfSpeaker(device);
  uint32_t speaker_volume = 0;
  device.GetSpeakerVolume(&speaker_volume);
  speaker_volume_span_ = speaker_range.Span();
  speaker_percent_.Settle(speaker_range.ToPercent(speaker_volume));

  const VolumeRange microphone_range = VolumeRange::OfMicrophone(device);
  uint32_t microphone_volume = 0;
  device.MicrophoneVolume(&microphone_volume);
  microphone_percent_.Settle(microphone_range.ToPercent(microphone_volume));
}

void CAudioCore::StopAllStreams() {
  if (const auto device = GetDeviceModule()) {
    device->StopRecordfromRender();
    device->StopPlayout();
    device->StopRecording();
  }
  loopback_started_ = false;
  playout_started_ = false;
  recording_started_ = false;
  recording_ran_ = false;
  playout_ran_ = false;
  voice_monitor_ = {};

  // The module that follows a phone call starts without these.
  loopback_restart_pending_ = false;
  loopback_capture_.SetApplied(false);
  play_back_mode_.SetApplied(false);
}

void CAudioCore::UninitAudioDevice() {
  devices_initialized_ = false;
  const SharedDeviceModule::Pointer device = device_module_.Withdraw();
  if (!device) return;

  if (!device->StopRecordfromRender()) AudioLog("UninitAudioDevice: StopRecordfromRender err");
  LogIfFailed(device->StopPlayout(), "UninitAudioDevice: StopPlayout err");
  LogIfFailed(device->StopRecording(), "UninitAudioDevice: StopRecording err");
  LogIfFailed(device->Terminate(), "UninitAudioDevice: Terminate err");
  LogIfFailed(device->RegisterEventObserver(nullptr), "UninitAudioDevice: RegisterEventObserver err");
  LogIfFailed(device->RegisterAudioCallback(nullptr), "UninitAudioDevice: RegisterAudioCallback err");
}

}  // namespace varadid
