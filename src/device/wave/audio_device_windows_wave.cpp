#include "device/wave/audio_device_windows_wave.h"

#include <algorithm>

namespace vozerididozirar {
namespace {

constexpr uint32_t kTimerPeriodMs = 2;
constexpr uint32_t kTimerWaitMs = 1000;
constexpr DWORD kStopTimeoutMs = 2000;

}  // namespace

AudioDeviceWindowsWave::~AudioDeviceWindowsWave() {
  Terminate();
  // A thread that has overstayed is waited for now, however long it takes: what it uses is about to go.
  StopThreads(INFINITE);
}

void AudioDeviceWindowsWave::AttachAudioBuffer(AudioDeviceBuffer* buffer) {
  const auto guard = Lock();
  context_.buffer = buffer;
  buffer->SetRecordingSampleRate(kWaveRateHz);
  buffer->SetPlayoutSampleRate(kWaveRateHz);
  buffer->SetRecordingChannels(1);
  buffer->SetPlayoutChannels(2);
}

int32_t AudioDeviceWindowsWave::GetActiveAudioLayer(AudioLayer* layer) {
  *layer = kWindowsWaveAudio;
  return 0;
}

int32_t AudioDeviceWindowsWave::Init() {
  if (initialized_) return 0;
  ResetPlayoutWarning();
  ResetPlayoutError();
  ResetRecordingWarning();
  ResetRecordingError();
  mixer_.EnumerateAll();
  microphones_.Enumerate();
  speakers_.Enumerate();

  if (!StartThreads()) {
    StopThreads(INFINITE);
    return -1;
  }
  initialized_ = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::Terminate() {
  StopRecording();
  StopPlayout();
  if (!initialized_) return 0;
  mixer_.Close();
  if (!StopThreads(kStopTimeoutMs)) return -1;

  const auto guard = Lock();
  initialized_ = false;
  speakers_.Forget();
  microphones_.Forget();
  return 0;
}

bool AudioDeviceWindowsWave::StartThreads() {
  stopping_ = false;
  audio_thread_ = ThreadWrapper::NewThread(&RunPass, this, kThreadPriorityTimeCritical, "audio_module_thread");
  if (!audio_thread_ || !audio_thread_->StartThread()) {
    trace_.Critical(audio_thread_ ? "failed to start the audio thread" : "failed to create the audio thread");
    audio_thread_.reset();
    return false;
  }
  const auto guard = Lock();
  if (!timer_->ArmTimer(/*periodic=*/true, kTimerPeriodMs)) {
    trace_.Critical("failed to start the timer event");
    return false;
  }
  trace_.Info("periodic timer (dT=%d) is now active", kTimerPeriodMs);
  return levels_.Start();
}

// The threads take the device lock, so they are awaited without it.
bool AudioDeviceWindowsWave::StopThreads(DWORD timeout_ms) {
  if (audio_thread_) {
    {
      const auto guard = Lock();
      stopping_ = true;
      timer_->DisarmTimer();
    }
    timer_->Signal();
    if (!audio_thread_->StopThread()) {
      trace_.Warning("failed to close down the audio thread");
      return false;
    }
    audio_thread_.reset();
  }
  return levels_.Stop(timeout_ms);
}

bool AudioDeviceWindowsWave::RunPass(void* self) {
  auto* device = static_cast<AudioDeviceWindowsWave*>(self);
  const EventWaitResult result = device->timer_->WaitFor(kTimerWaitMs);
  const auto guard = device->Lock();
  if (device->stopping_) return false;
  if (result == kEventSignaled) device->Pass();
  if (result == kEventError) {
    device->trace_.Warning("EventWrapper::Wait() failed => restarting timer");
    device->RestartTimer();
  }
  return true;
}

void AudioDeviceWindowsWave::Pass() {
  const uint32_t now_ms = timeGetTime();
  if (output_.ServeStartRequest(now_ms)) {
    last_tick_ms_ = now_ms;
    input_.OnPlayoutChanged();
  }
  if (input_.ServeStartRequest(now_ms)) last_tick_ms_ = now_ms;
  if (!output_.running() && !input_.running()) return;

  CheckTimer(now_ms);
  output_.Pass(now_ms, output_.GapMs(now_ms));
  input_.Pass(now_ms, input_.GapMs(now_ms));
}

// A multimedia timer can lose its resolution, as after a standby. Setting it anew helps, or else never will.
void AudioDeviceWindowsWave::CheckTimer(uint32_t now_ms) {
  constexpr uint32_t kLateTickMs = 8;
  constexpr int32_t kMaxLateTicks = 5;
  constexpr int32_t kMaxRestarts = 2;
  constexpr int32_t kTicksOfGrace = 20;

  if (now_ms - last_tick_ms_ < kLateTickMs) {
    late_ticks_ = 0;
    timer_restarts_ = 0;
  } else if (timer_restarts_ < kMaxRestarts && ++late_ticks_ > kMaxLateTicks) {
    trace_.AsUtility().Warning(" timer issue detected => timer is restarted");
    RestartTimer();
    ++timer_restarts_;
    late_ticks_ = -kTicksOfGrace;
  }
  last_tick_ms_ = now_ms;
}

void AudioDeviceWindowsWave::RestartTimer() {
  timer_->DisarmTimer();
  timer_->ArmTimer(/*periodic=*/true, kTimerPeriodMs);
}

int32_t AudioDeviceWindowsWave::GetPlayoutDeviceName(uint16_t index, char* name, char* id) {
  return speakers_.GetName(index, name, id);
}

int32_t AudioDeviceWindowsWave::GetRecordingDeviceName(uint16_t index, char* name, char* id) {
  return microphones_.GetName(index, name, id);
}

int32_t AudioDeviceWindowsWave::Select(const WaveStream& stream, WaveSelector& devices,
                                       const WaveSelection& selection) const {
  const auto guard = Lock();
  return stream.initialized() ? -1 : devices.Select(selection);
}

int32_t AudioDeviceWindowsWave::Select(const WaveStream& stream, WaveSelector& devices, const wchar_t* id,
                                       const char* caller) const {
  const auto guard = Lock();
  return stream.initialized() ? -1 : devices.SelectById(id, caller);
}

int32_t AudioDeviceWindowsWave::QueryPlayoutAvailable(bool* available) {
  *available = output_.initialized() || (InitPlayout() == 0 && StopPlayout() == 0);
  return 0;
}

int32_t AudioDeviceWindowsWave::QueryRecordingAvailable(bool* available) {
  *available = input_.initialized() || (InitRecording() == 0 && StopRecording() == 0);
  return 0;
}

int32_t AudioDeviceWindowsWave::InitPlayout() {
  const auto guard = Lock();
  if (output_.running() || !speakers_.specified()) return -1;
  if (output_.initialized()) return 0;
  if (InitSpeaker() == -1) trace_.Warning("InitSpeaker() failed");
  speakers_.Enumerate();
  return output_.Open(speakers_.selection()) ? 0 : -1;
}

int32_t AudioDeviceWindowsWave::InitRecording() {
  const auto guard = Lock();
  if (input_.running() || !microphones_.specified()) return -1;
  if (input_.initialized()) return 0;
  if (InitMicrophone() == -1) trace_.Warning("InitMicrophone() failed");
  microphones_.Enumerate();
  return input_.Open(microphones_.selection()) ? 0 : -1;
}

int32_t AudioDeviceWindowsWave::StopPlayout() {
  const auto guard = Lock();
  if (output_.initialized()) input_.OnPlayoutChanged();
  output_.Stop();
  return 0;
}

int32_t AudioDeviceWindowsWave::StopRecording() {
  const auto guard = Lock();
  input_.Stop();
  return 0;
}

int32_t AudioDeviceWindowsWave::EnableAnalogAgc(bool enable) {
  analog_agc_ = enable;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetWaveOutputVolume(uint16_t left, uint16_t right) {
  const auto guard = Lock();
  return output_.SetVolume(left, right);
}

int32_t AudioDeviceWindowsWave::GetWaveOutputVolume(uint16_t* left, uint16_t* right) {
  const auto guard = Lock();
  return output_.GetVolume(left, right);
}

int32_t AudioDeviceWindowsWave::InitSpeaker() {
  const auto guard = Lock();
  if (output_.running() || mixer_.EnumerateSpeakers() == -1) return -1;
  return mixer_.OpenSpeaker(speakers_.selection());
}

int32_t AudioDeviceWindowsWave::InitMicrophone() {
  const auto guard = Lock();
  if (input_.running() || mixer_.EnumerateMicrophones() == -1) return -1;
  if (mixer_.OpenMicrophone(microphones_.selection()) == -1) return -1;

  uint32_t max_volume = 0;
  uint32_t min_volume = 0;
  if (mixer_.MaxMicrophoneVolume(&max_volume) == -1) trace_.Warning("  unable to retrieve max microphone volume");
  if (mixer_.MinMicrophoneVolume(&min_volume) == -1) trace_.Warning("  unable to retrieve min microphone volume");
  max_microphone_volume_ = max_volume;
  min_microphone_volume_ = min_volume;
  return 0;
}

int32_t AudioDeviceWindowsWave::AskSpeakerMixer(MixerQuery query, bool* available) {
  const auto guard = Lock();
  const bool was_open = SpeakerIsInitialized();
  *available = false;
  if ((was_open && output_.initialized()) || InitSpeaker() == 0) (mixer_.*query)(available);
  if (!was_open) mixer_.CloseSpeaker();
  return 0;
}

int32_t AudioDeviceWindowsWave::AskMicrophoneMixer(MixerQuery query, bool* available) {
  const auto guard = Lock();
  const bool was_open = MicrophoneIsInitialized();
  *available = false;
  if ((was_open && input_.initialized()) || InitMicrophone() == 0) (mixer_.*query)(available);
  if (!was_open) mixer_.CloseMicrophone();
  return 0;
}

int32_t AudioDeviceWindowsWave::QuerySpeakerVolumeAvailable(bool* available) {
  return AskSpeakerMixer(&AudioMixerManager::SpeakerVolumeIsAvailable, available);
}

int32_t AudioDeviceWindowsWave::QuerySpeakerMuteAvailable(bool* available) {
  return AskSpeakerMixer(&AudioMixerManager::SpeakerMuteIsAvailable, available);
}

int32_t AudioDeviceWindowsWave::QueryMicrophoneVolumeAvailable(bool* available) {
  return AskMicrophoneMixer(&AudioMixerManager::MicrophoneVolumeIsAvailable, available);
}

int32_t AudioDeviceWindowsWave::QueryMicrophoneMuteAvailable(bool* available) {
  return AskMicrophoneMixer(&AudioMixerManager::MicrophoneMuteIsAvailable, available);
}

int32_t AudioDeviceWindowsWave::QueryMicrophoneBoostAvailable(bool* available) {
  return AskMicrophoneMixer(&AudioMixerManager::MicrophoneBoostIsAvailable, available);
}

int32_t AudioDeviceWindowsWave::MicrophoneVolume(uint32_t* volume) {
  if (mixer_.MicrophoneVolume(volume) == 0) return 0;
  trace_.Warning("failed to retrive current microphone level");
  return -1;
}

// The range is kept, because the engine asks for it with every captured block.
int32_t AudioDeviceWindowsWave::MaxMicrophoneVolume(uint32_t* volume) {
  const uint32_t max_volume = max_microphone_volume_;
  if (max_volume == 0) return -1;
  *volume = max_volume;
  return 0;
}

int32_t AudioDeviceWindowsWave::GetMinMicrophoneVolume(uint32_t* volume) {
  *volume = min_microphone_volume_;
  return 0;
}

int32_t AudioDeviceWindowsWave::QueryStereoPlayoutAvailable(bool* available) {
  *available = true;
  return 0;
}

int32_t AudioDeviceWindowsWave::SetStereo(WaveStream& stream, bool stereo) const {
  const auto guard = Lock();
  stream.SetStereo(stereo);
  return 0;
}

int32_t AudioDeviceWindowsWave::GetStereo(const WaveStream& stream, bool* stereo) const {
  const auto guard = Lock();
  *stereo = stream.stereo();
  return 0;
}

int32_t AudioDeviceWindowsWave::ConfigurePlayoutBuffer(PlayoutBufferType type, uint16_t size_ms) {
  const auto guard = Lock();
  output_.ConfigureBuffer(type, size_ms);
  return 0;
}

int32_t AudioDeviceWindowsWave::GetPlayoutBufferConfig(PlayoutBufferType* type, uint16_t* size_ms) {
  const auto guard = Lock();
  *type = output_.buffer_type();
  *size_ms = output_.buffer_size_ms();
  return 0;
}

int32_t AudioDeviceWindowsWave::PlayoutDelay(uint16_t* delay_ms) {
  const auto guard = Lock();
  *delay_ms = input_.playout_delay_ms();
  return 0;
}

int32_t AudioDeviceWindowsWave::RecordingDelay(uint16_t* delay_ms) {
  const auto guard = Lock();
  *delay_ms = input_.delay_ms();
  return 0;
}

int32_t AudioDeviceWindowsWave::GetCpuLoad(uint16_t* load) {
  const auto guard = Lock();
  *load = static_cast<uint16_t>(std::min(100 * input_.cpu_load(), float{INT16_MAX}));
  return 0;
}

}  // namespace vozerididozirar
