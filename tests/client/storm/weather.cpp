/*
 * Makes the simulated audio devices misbehave and sets them right again. The constructor adds the
 * devices, Change alters one of them or makes calls fail, HangACall holds a driver call for a
 * while, and Clear returns to calm. Change and HangACall may run on two threads, but Change and
 * Clear both write the fault slots and must not overlap.
 */
#include "weather.h"

#include <audioclient.h>
#include <windows.h>

namespace test {
namespace {

using standin::EndpointState;

constexpr const char* kDriverCalls[] = {
    "CoCreateInstance",
    "IAudioCaptureClient::GetBuffer",
    "IAudioCaptureClient::GetNextPacketSize",
    "IAudioCaptureClient::ReleaseBuffer",
    "IAudioClient::GetBufferSize",
    "IAudioClient::GetCurrentPadding",
    "IAudioClient::GetDevicePeriod",
    "IAudioClient::GetMixFormat",
    "IAudioClient::GetService",
    "IAudioClient::GetStreamLatency",
    "IAudioClient::Initialize",
    "IAudioClient::IsFormatSupported",
    "IAudioClient::Reset",
    "IAudioClient::SetEventHandle",
    "IAudioClient::Start",
    "IAudioClient::Stop",
    "IAudioClock::GetFrequency",
    "IAudioClock::GetPosition",
    "IAudioEndpointVolume::GetMasterVolumeLevelScalar",
    "IAudioEndpointVolume::SetMasterVolumeLevelScalar",
    "IAudioRenderClient::GetBuffer",
    "IAudioRenderClient::ReleaseBuffer",
    "IAudioSessionManager::GetSimpleAudioVolume",
    "IAudioVolumeLevel::GetLevel",
    "IConnector::GetConnectedTo",
    "IMMDevice::Activate",
    "IMMDevice::GetId",
    "IMMDevice::GetState",
    "IMMDevice::OpenPropertyStore",
    "IMMDeviceCollection::GetCount",
    "IMMDeviceCollection::Item",
    "IMMDeviceEnumerator::EnumAudioEndpoints",
    "IMMDeviceEnumerator::GetDefaultAudioEndpoint",
    "IMMDeviceEnumerator::GetDevice",
    "IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
    "IPart::GetName",
    "IPropertyStore::GetValue",
    "ISimpleAudioVolume::GetMasterVolume",
    "ISimpleAudioVolume::SetMasterVolume",
};

// CreateThread is left out, because a lasting fault there would stop the notifications that Change
// causes; RunOutOfThreads covers it.
constexpr const char* kSystemCalls[] = {
    "AvSetMmThreadCharacteristicsA",
    "CoInitializeEx",
    "CreateEventW",
    "CreateWaitableTimerW",
    "HeapAlloc",
    "LoadLibraryW",
    "SetThreadPriority",
    "_wfopen",
    "timeSetEvent",
};

}  // namespace

Weather::Weather(Dice& dice) : dice_(dice) {
  for (size_t i = 0; i < endpoints_.size(); ++i) {
    standin::EndpointConfig config =
        i % 2 == 0 ? standin::Speaker(L"Speakers", kCalmRateHz) : standin::Microphone(L"Microphone", kCalmRateHz);
    // The first speaker and microphone keep plain settings. The others drift by up to 2000 ppm,
    // which is 2 ms a second, and get packet sizes of their own.
    if (i >= 2) {
      config.clock_ppm = dice_.Between(-2000, 2000);
      config.packet_frames = {dice_.Of({133u, 441u, 1024u}), dice_.Of({1u, 133u, 480u})};
      config.level_parts = {{.name = L"microphone boost"}};
      config.suggests_closest_format = dice_.Flag();
    }
    endpoints_[i] = &sound_.Add(config);
    endpoints_[i]->SetSignal(standin::Clip(WhiteNoise(kCalmRateHz, 0.1, 8000, i), 1, /*looped=*/true));
  }
}

void Weather::Change() {
  standin::Endpoint& endpoint = *dice_.Among(endpoints_);
  // Of twelve equal draws, 8 to 11 fall to the default, so a third of all changes heal a device.
  // Only that branch lifts a stall before Clear does. Running out of threads has a chance of 2/12
  // times 1/8, or 1 in 48.
  switch (dice_.Between(0, 11)) {
    case 0:
      return endpoint.SetState(dice_.Of({EndpointState::kDisabled, EndpointState::kUnplugged}));
    case 1:
      return endpoint.Remove();
    case 2:
      endpoint.SetState(EndpointState::kActive);
      return endpoint.MakeDefault();
    case 3:
      return ChangeFormat(endpoint);
    case 4:
      return endpoint.SetStalled(true);
    case 5:
      return endpoint.SetPacketsSilent(dice_.Flag());
    case 6:
    case 7:
      return dice_.OneIn(8) ? RunOutOfThreads() : FailACall();
    default:
      endpoint.SetStalled(false);
      return endpoint.SetState(EndpointState::kActive);
  }
}

void Weather::ChangeFormat(standin::Endpoint& endpoint) {
  const int rate_hz = dice_.Of({8000, 11025, 16000, 22050, 44100, 48000, 48000, 88200, 96000, 192000, 384000});
  const int channels = dice_.Of({1, 2, 2, 4, 6, 8});
  standin::Format mix = standin::FloatMix(rate_hz, channels);
  if (dice_.OneIn(3)) {
    mix.encoding = standin::Encoding::kInteger;
    mix.bits = dice_.Of({16, 24, 32});
  }
  // The parentheses matter: they make a vector of zero or one copies of the 16-bit format, so half
  // the time the list is empty.
  endpoint.SetFormats(mix, std::vector(dice_.Between(0, 1), standin::Pcm16(rate_hz, channels)));
}

void Weather::FailACall() {
  const char* call = dice_.OneIn(4) ? dice_.Among(kSystemCalls) : dice_.Among(kDriverCalls);
  const HRESULT code = dice_.Of({E_FAIL, E_ACCESSDENIED, AUDCLNT_E_DEVICE_INVALIDATED});
  // Emplacing ends the fault that the slot held, so lasting faults never outnumber the slots, and
  // even a kAlways fault can be replaced.
  dice_.Among(faults_).emplace(call, code, dice_.Between(0, 3), dice_.Of({1, 3, standin::ScopedFault::kAlways}));
}

/// Over before the next change, whose notification needs a thread.
void Weather::RunOutOfThreads() {
  const standin::ScopedFault fault("CreateThread", ERROR_NOT_ENOUGH_MEMORY, dice_.Between(0, 2));
  Sleep(dice_.Between(50, 500));
}

void Weather::HangACall() {
  // The block ends with the scope. If no thread reaches the call within 300 ms, it goes without a
  // further wait.
  const standin::ScopedBlock hang(dice_.Among(kDriverCalls), dice_.Between(0, 3));
  // The longest outlasts the engine's waits for its threads.
  if (hang.WaitUntilReached(300)) Sleep(dice_.Of({1, 1, 10, 10, 60, 60, 300, 2500}));
}

void Weather::Clear() {
  // Faults go first, so that none is left to hit the engine as the devices come back.
  for (auto& fault : faults_) fault.reset();
  for (standin::Endpoint* endpoint : endpoints_) {
    endpoint->SetFormats(standin::FloatMix(kCalmRateHz, 2), {standin::Pcm16(kCalmRateHz, 2)});
    // Drops the noise that the constructor set; no later change brings it back.
    endpoint->SetSignal(nullptr);
    endpoint->SetVolume(1);
    endpoint->SetStalled(false);
    endpoint->SetPacketsSilent(false);
    endpoint->SetState(EndpointState::kActive);
  }
  // Comes after the loop, once both devices have been set active again.
  speaker().MakeDefault();
  microphone().MakeDefault();
}

}  // namespace test
