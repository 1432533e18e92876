// Decides whether this machine's Core Audio can be relied on.
#include <windows.h>

#include "device/core_audio/audio_device_windows_core.h"
#include "device/core_audio/endpoint.h"

namespace vozerididozirar {
namespace {

/// The operations with which one direction is tried.
struct Direction {
  int16_t (AudioDeviceGeneric::*count)();
  int32_t (AudioDeviceGeneric::*select)(uint16_t);
  int32_t (AudioDeviceGeneric::*query_available)(bool*);
  int32_t (AudioDeviceGeneric::*init_endpoint)();
  const char* unusable;
};

constexpr Direction kRecording = {
    &AudioDeviceGeneric::GetRecordingDeviceCount, &AudioDeviceGeneric::SetRecordingDevice,
    &AudioDeviceGeneric::QueryRecordingAvailable, &AudioDeviceGeneric::InitMicrophone,
    "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to use Core Audio Recording for device id=%i"};

constexpr Direction kPlayout = {
    &AudioDeviceGeneric::GetPlayoutDeviceCount, &AudioDeviceGeneric::SetPlayoutDevice,
    &AudioDeviceGeneric::QueryPlayoutAvailable, &AudioDeviceGeneric::InitSpeaker,
    "AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to use Core Audio Playout for device id=%i"};

struct Census {
  int present = 0;
  int usable = 0;
};

bool IsOlderThanVistaSp1() {
  OSVERSIONINFOEXW vista{};
  vista.dwOSVersionInfoSize = sizeof(vista);
  vista.dwMajorVersion = 6;
  vista.wProductType = VER_NT_WORKSTATION;

  DWORD fields = VER_PRODUCT_TYPE;
  ULONGLONG conditions = VerSetConditionMask(0, VER_PRODUCT_TYPE, VER_EQUAL);
  for (const DWORD field : {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR}) {
    fields |= field;
    conditions = VerSetConditionMask(conditions, field, VER_LESS_EQUAL);
  }
  return VerifyVersionInfoW(&vista, fields, conditions) != FALSE;
}

bool CanCreateEnumerator(const DeviceTrace& trace) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  const HRESULT result = CreateEnumerator(enumerator);
  if (FAILED(result)) {
    trace.Error("AudioDeviceWindowsCore::CoreAudioIsSupported() Failed to create the required COM object");
    trace.Info("AudioDeviceWindowsCore::CoreAudioIsSupported() CoCreateInstance(MMDeviceEnumerator) failed (hr=0x%x)",
               result);
    trace.Info("%s", ErrorDetails(result).c_str());
    return false;
  }
  trace.Info("AudioDeviceWindowsCore::CoreAudioIsSupported() CoCreateInstance(MMDeviceEnumerator) succeeded");
  return true;
}

Census TryEndpoints(AudioDeviceGeneric& device, const Direction& direction, const DeviceTrace& trace) {
  Census census{.present = (device.*direction.count)()};
  for (int index = 0; index < census.present; ++index) {
    bool available = false;
    if ((device.*direction.select)(static_cast<uint16_t>(index)) == 0 &&
        (device.*direction.query_available)(&available) == 0 && available && (device.*direction.init_endpoint)() == 0) {
      ++census.usable;
    } else {
      trace.Warning(direction.unusable, index);
    }
  }
  return census;
}

// Without a speaker there is nothing to judge by, and one may be plugged in later. Microphones never decide.
bool SpeakersWork(const DeviceTrace& trace) {
  AudioDeviceWindowsCore device(trace.id());
  const bool initialized = device.Init() == 0;
  const Census microphones = TryEndpoints(device, kRecording, trace);
  const Census speakers = TryEndpoints(device, kPlayout, trace);
  const bool terminated = device.Terminate() == 0;

  if (speakers.present == 0) trace.Warning("No play Device is in DEVICE_STATE_ACTIVE state");
  if (microphones.present == 0) trace.Warning("No record Device is in DEVICE_STATE_ACTIVE state");
  if (microphones.usable == 0) {
    trace.Warning("%d record Device is available, when only use play device, this error can be ignored!", 0);
  }
  return speakers.present == 0 || (initialized && terminated && speakers.usable > 0);
}

}  // namespace

bool AudioDeviceWindowsCore::CoreAudioIsSupported() {
  const DeviceTrace trace;
  trace.Info("vozerididozirar::AudioDeviceWindowsCore::CoreAudioIsSupported");
  if (IsOlderThanVistaSp1()) {
    trace.Emit(kTraceStateInfo,
               "*** Windows Core Audio is only supported on Vista SP1 or later => will revert to the Wave API ***");
    return false;
  }
  const ScopedCom com = ScopedCom::Multithreaded();
  if (!com.succeeded()) return false;

  const bool supported = CanCreateEnumerator(trace) && SpeakersWork(trace);
  trace.Emit(kTraceStateInfo, supported ? "*** Windows Core Audio is supported ***"
                                        : "*** Windows Core Audio is NOT supported => will revert to the Wave API ***");
  return supported;
}

}  // namespace vozerididozirar
