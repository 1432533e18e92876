// The device's life cycle, its endpoints and its streams. Volumes are in volume_controls.cpp.
#include "device/core_audio/audio_device_windows_core.h"

#include <algorithm>
#include <utility>

#include "device/core_audio/endpoint.h"

namespace vozerididozirar {
namespace {

ComPtr<IMMDeviceEnumerator> NewEnumerator(const DeviceTrace& trace) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  CheckHResult(trace, CreateEnumerator(enumerator));
  return enumerator;
}

}  // namespace

AudioDeviceWindowsCore::AudioDeviceWindowsCore(int32_t id) : context_(id), enumerator_(NewEnumerator(trace_)) {
  trace_.Emit(kTraceMemory, "%s created", "vozerididozirar::AudioDeviceWindowsCore::AudioDeviceWindowsCore");
}

AudioDeviceWindowsCore::~AudioDeviceWindowsCore() {
  trace_.Emit(kTraceMemory, "%s destroyed", "vozerididozirar::AudioDeviceWindowsCore::~AudioDeviceWindowsCore");
  StopAllStreams();
  Terminate();
}

void AudioDeviceWindowsCore::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  context_.buffer = buffer;
  buffer->ClearFormats();
}

int32_t AudioDeviceWindowsCore::GetActiveAudioLayer(AudioLayer* layer) {
  *layer = kWindowsCoreAudio;
  return 0;
}

int32_t AudioDeviceWindowsCore::Init() {
  const auto guard = Lock();
  if (initialized_) return 0;
  if (!enumerator_) return -1;

  render_.ClearError();
  capture_.ClearError();
  EnumerateEndpointDevicesAll(*enumerator_, eRender, render_map_, trace_);
  EnumerateEndpointDevicesAll(*enumerator_, eCapture, capture_map_, trace_);
  if (callback_ != nullptr) StartListening();
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::Terminate() {
  if (!initialized_) return 0;
  // Both wait for other threads, which may need the device lock.
  StopAllStreams();
  StopListening();

  const auto guard = Lock();
  initialized_ = false;
  speaker_initialized_ = false;
  microphone_initialized_ = false;
  speakers_.Release();
  microphones_.Release();
  session_volume_.Reset();
  capture_volume_.Reset();
  boost_.Reset();
  return 0;
}

void AudioDeviceWindowsCore::StartListening() {
  notification_client_ = ComPtr<CMMNotificationClient>::Adopt(
      new CMMNotificationClient(*enumerator_, trace_.id(), capture_map_, render_map_, *callback_));
  CheckHResult(trace_, enumerator_->RegisterEndpointNotificationCallback(notification_client_.get()));
  trace_.Info("Regist Endpoint Notification Callback");

  if (const ComPtr<IMMDevice> default_speaker = speakers_.GetDefaultDevice(eConsole)) {
    notification_client_->SetDefaultRenderId(GetDeviceID(*default_speaker, trace_));
  } else {
    trace_.Error("failed to get the system default render enpoint device information");
  }
}

void AudioDeviceWindowsCore::StopListening() {
  ComPtr<CMMNotificationClient> client;
  {
    const auto guard = Lock();
    client = std::move(notification_client_);
  }
  if (!client) return;
  enumerator_->UnregisterEndpointNotificationCallback(client.get());
  trace_.Info("unregist Endpoint Notification Callback");
}

void AudioDeviceWindowsCore::StopAllStreams() {
  loopback_.Stop();
  capture_.Stop();
  render_.Stop();
  // A thread that has overstayed is waited for now, however long it takes: what it uses is about to go.
  loopback_.FinishStopping(INFINITE);
  capture_.FinishStopping(INFINITE);
  render_.FinishStopping(INFINITE);
}

int16_t AudioDeviceWindowsCore::GetPlayoutDeviceCount() {
  const auto guard = Lock();
  return speakers_.Count();
}

int16_t AudioDeviceWindowsCore::GetRecordingDeviceCount() {
  const auto guard = Lock();
  return microphones_.Count();
}

int32_t AudioDeviceWindowsCore::GetPlayoutDeviceName(uint16_t index, char* name, char* id) {
  const auto guard = Lock();
  return speakers_.GetName(index, name, id);
}

int32_t AudioDeviceWindowsCore::GetRecordingDeviceName(uint16_t index, char* name, char* id) {
  const auto guard = Lock();
  return microphones_.GetName(index, name, id);
}

int32_t AudioDeviceWindowsCore::SetPlayoutDevice(const wchar_t* id) { return id ? SelectSpeaker(id) : -1; }
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(DefaultDeviceRole role) { return SelectSpeaker(role); }
int32_t AudioDeviceWindowsCore::SetPlayoutDevice(uint16_t index) { return SelectSpeaker(index); }
int32_t AudioDeviceWindowsCore::SetRecordingDevice(const wchar_t* id) { return id ? SelectMicrophone(id) : -1; }
int32_t AudioDeviceWindowsCore::SetRecordingDevice(DefaultDeviceRole role) { return SelectMicrophone(role); }
int32_t AudioDeviceWindowsCore::SetRecordingDevice(uint16_t index) { return SelectMicrophone(index); }

int32_t AudioDeviceWindowsCore::SelectSpeaker(const EndpointSelector::Selection& selection) {
  const auto guard = Lock();
  if (render_.initialized() || speakers_.Select(selection) != 0) return -1;
  if (notification_client_) notification_client_->SetSelectedRenderId(GetDeviceID(*speakers_.device(), trace_));
  speakers_.TraceSelectedName();
  return 0;
}

int32_t AudioDeviceWindowsCore::SelectMicrophone(const EndpointSelector::Selection& selection) {
  const auto guard = Lock();
  if (capture_.initialized() || microphones_.Select(selection) != 0) return -1;
  if (notification_client_) notification_client_->SetSelectedCaptureId(GetDeviceID(*microphones_.device(), trace_));
  microphones_.TraceSelectedName();
  return 0;
}

int32_t AudioDeviceWindowsCore::InitSpeaker() {
  const auto guard = Lock();
  if (render_.running() || speakers_.Reopen() != 0) return -1;

  session_volume_.Reset();
  ComPtr<IAudioSessionManager> manager;
  if (FAILED(Activate(*speakers_.device(), manager))) return trace_.Fail("  failed to initialize the render manager");
  if (FAILED(manager->GetSimpleAudioVolume(nullptr, FALSE, session_volume_.Receive()))) {
    return trace_.Fail("  failed to initialize the render simple volume");
  }
  speaker_initialized_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::InitMicrophone() {
  const auto guard = Lock();
  if (capture_.running() || microphones_.Reopen() != 0) return -1;

  if (FAILED(Activate(*microphones_.device(), capture_volume_))) {
    return trace_.Fail("  failed to initialize the capture volume");
  }
  microphone_initialized_ = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::InitPlayout() {
  if (render_.running()) return -1;
  if (render_.initialized()) return 0;
  const StreamOpenCode code = render_.FinishStopping(0) ? OpenPlayout() : kStreamOpenFailed;
  if (callback_ != nullptr) callback_->OnRenderError(code);
  return code == kStreamReady ? 0 : -1;
}

StreamOpenCode AudioDeviceWindowsCore::OpenPlayout() {
  const auto guard = Lock();
  if (speakers_.Count() == 0) return kStreamNoEndpoint;
  if (speakers_.device() != nullptr && InitSpeaker() == -1) trace_.Warning("InitSpeaker() failed");
  if (speakers_.device() == nullptr) return kStreamNoEndpointSelected;
  if (voice_capture_.enabled() && capture_.initialized() &&
      voice_capture_.ConfigureVoiceCaptureDmo(microphones_, speakers_) != 0) {
    return kStreamNoEndpointSelected;
  }
  return render_.Open(*speakers_.device()) ? kStreamReady : kStreamOpenFailed;
}

int32_t AudioDeviceWindowsCore::StopPlayout() {
  if (render_.running() && voice_capture_.enabled() && capture_.running()) {
    trace_.Warning("Recording should be stopped before playout when using the built-in AEC");
  }
  return render_.Stop();
}

int32_t AudioDeviceWindowsCore::EnableBuiltInAec(bool enable) {
  const auto guard = Lock();
  if (capture_.initialized()) return trace_.Fail("Attempt to set Windows AEC with recording already initialized");
  return voice_capture_.Enable(enable);
}

int32_t AudioDeviceWindowsCore::InitRecording() {
  if (capture_.running()) return -1;
  if (capture_.initialized()) return 0;
  const std::optional<StreamOpenCode> code = capture_.FinishStopping(0) ? OpenRecording() : kStreamOpenFailed;
  if (code && callback_ != nullptr) callback_->OnCaptureError(*code);
  return code == kStreamReady ? 0 : -1;
}

std::optional<StreamOpenCode> AudioDeviceWindowsCore::OpenRecording() {
  const auto guard = Lock();
  if (microphones_.Count() == 0) return kStreamNoEndpoint;
  if (!capture_.ReadCounterFrequency()) return kStreamNoPerformanceCounter;
  if (microphones_.device() != nullptr && InitMicrophone() == -1) trace_.Warning("InitMicrophone() failed");
  if (microphones_.device() == nullptr) return kStreamNoEndpointSelected;
  if (!voice_capture_.enabled()) return capture_.Open(*microphones_.device()) ? kStreamReady : kStreamOpenFailed;
  if (voice_capture_.ConfigureVoiceCaptureDmo(microphones_, speakers_) != 0) return std::nullopt;
  return capture_.InitRecordingThroughDmo() ? kStreamReady : kStreamOpenFailed;
}

bool AudioDeviceWindowsCore::InitRecordfromRenderDevice(bool low_latency) {
  trace_.Error("InitRecordfromRenderDevice start, low latency; %d", low_latency);
  if (loopback_.initialized()) return true;

  ComPtr<IMMDevice> default_speaker;
  IMMDevice* other_speaker = nullptr;  // Stays valid: only this thread selects endpoints.
  bool prefer_stereo = true;
  {
    const auto guard = Lock();
    default_speaker = speakers_.GetDefaultDevice(eConsole);
    if (!default_speaker) {
      trace_.Error("failed to initialize the system default render enpoint device");
      return false;
    }
    IMMDevice* selected = speakers_.device();
    if (selected != nullptr && ReadEndpointId(*selected) != ReadEndpointId(*default_speaker)) other_speaker = selected;
    prefer_stereo = render_.prefers_stereo();
  }
  return loopback_.Open(*default_speaker, other_speaker, low_latency, prefer_stereo);
}

int32_t AudioDeviceWindowsCore::QueryPlayoutAvailable(bool* available) {
  const bool in_use = render_.initialized();
  *available = in_use || InitPlayout() != -1;
  if (!in_use) StopPlayout();
  return 0;
}

int32_t AudioDeviceWindowsCore::QueryRecordingAvailable(bool* available) {
  const bool in_use = capture_.initialized();
  *available = in_use || InitRecording() != -1;
  if (!in_use) StopRecording();
  return 0;
}

int32_t AudioDeviceWindowsCore::EnableAnalogAgc(bool enable) {
  analog_agc_ = enable;
  return 0;
}

int32_t AudioDeviceWindowsCore::QueryStereoPlayoutAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::QueryStereoRecordingAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceWindowsCore::EnableStereoPlayout(bool enable) {
  const auto guard = Lock();
  render_.PreferStereo(enable);
  return 0;
}

int32_t AudioDeviceWindowsCore::EnableStereoRecording(bool enable) {
  const auto guard = Lock();
  capture_.PreferStereo(enable);
  return 0;
}

int32_t AudioDeviceWindowsCore::IsStereoPlayoutEnabled(bool* enabled) {
  const auto guard = Lock();
  *enabled = render_.is_stereo();
  return 0;
}

int32_t AudioDeviceWindowsCore::IsStereoRecordingEnabled(bool* enabled) {
  const auto guard = Lock();
  *enabled = capture_.is_stereo();
  return 0;
}

int32_t AudioDeviceWindowsCore::ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) {
  const auto guard = Lock();
  playout_buffer_type_ = type;
  if (type == kFixedPlayoutBuffer) fixed_playout_buffer_ms_ = size_ms;
  return 0;
}

int32_t AudioDeviceWindowsCore::GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) {
  const auto guard = Lock();
  *type = playout_buffer_type_;
  *size_ms = fixed_playout_buffer_ms_;
  return playout_buffer_type_ == kFixedPlayoutBuffer ? 0 : PlayoutDelay(size_ms);
}

int32_t AudioDeviceWindowsCore::PlayoutDelay(uint16_t* delay_ms) {
  *delay_ms = static_cast<uint16_t>(context_.playout_delay_ms);
  return 0;
}

int32_t AudioDeviceWindowsCore::RecordingDelay(uint16_t* delay_ms) {
  *delay_ms = static_cast<uint16_t>(capture_.delay_ms());
  return 0;
}

int32_t AudioDeviceWindowsCore::GetCpuLoad(uint16_t* load) {
  *load = static_cast<uint16_t>(std::min(100 * capture_.cpu_load(), float{UINT16_MAX}));
  return 0;
}

}  // namespace vozerididozirar
