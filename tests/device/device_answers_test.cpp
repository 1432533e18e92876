// The platform devices' own answers, as the device module receives them: 0 for success, -1 for a refusal.
#include <standin/wave.h>

#include <functional>

#include "device/audio_device_buffer.h"
#include "device/core_audio/audio_device_windows_core.h"
#include "device/machine.h"
#include "device/wave/audio_device_windows_wave.h"

namespace test {
namespace {

using namespace vozerididozirar;

// Runs one fixed sequence of calls against a platform device through AudioDeviceGeneric and
// compares each return value with the answer listed beside it. Live attaches a buffer, then walks
// the table in order on a single device, so an entry meets the state that the entries before it
// left behind. The two tests build a simulated machine, one for Core Audio and one for wave, and
// pass in the answer that differs between them. The order matters: the refusals while playing or
// recording need the streams that earlier entries started, and the stops must come after them.
struct Answer {
  const char* name;
  std::function<int32_t(AudioDeviceGeneric&)> call;
  int32_t result;
};

// In the order in which a device is set up, run and ended.
std::vector<Answer> LifeOfADevice(int32_t wave_output_volume) {
  using D = AudioDeviceGeneric;
  // Repeating a step answers 0, while a step out of turn answers -1. InitPlayout shows both: it
  // answers 0 twice before StartPlayout and -1 once the stream is playing.
  return {
      {"Init", [](D& d) { return d.Init(); }, 0},
      {"Init again", [](D& d) { return d.Init(); }, 0},
      {"GetActiveAudioLayer",
       [](D& d) {
         // Just a place for the device to write to; the table compares the return value and not
         // the layer.
         AudioLayer layer{};
         return d.GetActiveAudioLayer(&layer);
       },
       0},
      {"SetPlayoutDevice", [](D& d) { return d.SetPlayoutDevice(kDefaultDevice); }, 0},
      {"SetRecordingDevice", [](D& d) { return d.SetRecordingDevice(uint16_t{0}); }, 0},
      {"InitSpeaker", [](D& d) { return d.InitSpeaker(); }, 0},
      {"InitMicrophone", [](D& d) { return d.InitMicrophone(); }, 0},
      {"QueryPlayoutAvailable", Ask(&D::QueryPlayoutAvailable), 0},
      {"QueryRecordingAvailable", Ask(&D::QueryRecordingAvailable), 0},
      {"EnableAnalogAgc", [](D& d) { return d.EnableAnalogAgc(false); }, 0},
      {"QueryStereoPlayoutAvailable", Ask(&D::QueryStereoPlayoutAvailable), 0},
      {"QueryStereoRecordingAvailable", Ask(&D::QueryStereoRecordingAvailable), 0},
      {"EnableStereoPlayout", [](D& d) { return d.EnableStereoPlayout(true); }, 0},
      {"EnableStereoRecording", [](D& d) { return d.EnableStereoRecording(false); }, 0},
      {"IsStereoPlayoutEnabled", Ask(&D::IsStereoPlayoutEnabled), 0},
      {"IsStereoRecordingEnabled", Ask(&D::IsStereoRecordingEnabled), 0},
      {"ConfigurePlayoutBuffer", [](D& d) { return d.ConfigurePlayoutBuffer(kAdaptivePlayoutBuffer, 0); }, 0},
      {"SetWaveOutputVolume", [](D& d) { return d.SetWaveOutputVolume(1, 2); }, wave_output_volume},
      {"GetMaxMicrophoneVolume", Ask(&D::MaxMicrophoneVolume), 0},
      {"GetMinMicrophoneVolume", Ask(&D::GetMinMicrophoneVolume), 0},
      {"QueryMicrophoneVolumeAvailable", Ask(&D::QueryMicrophoneVolumeAvailable), 0},
      {"QuerySpeakerVolumeAvailable", Ask(&D::QuerySpeakerVolumeAvailable), 0},
      {"StartPlayout before InitPlayout", [](D& d) { return d.StartPlayout(); }, -1},
      {"StartRecording before InitRecording", [](D& d) { return d.StartRecording(); }, -1},
      {"InitPlayout", [](D& d) { return d.InitPlayout(); }, 0},
      {"InitPlayout again", [](D& d) { return d.InitPlayout(); }, 0},
      {"InitRecording", [](D& d) { return d.InitRecording(); }, 0},
      {"InitRecording again", [](D& d) { return d.InitRecording(); }, 0},
      {"StartPlayout", [](D& d) { return d.StartPlayout(); }, 0},
      {"StartPlayout again", [](D& d) { return d.StartPlayout(); }, 0},
      {"StartRecording", [](D& d) { return d.StartRecording(); }, 0},
      {"StartRecording again", [](D& d) { return d.StartRecording(); }, 0},
      {"InitPlayout while playing", [](D& d) { return d.InitPlayout(); }, -1},
      {"InitRecording while recording", [](D& d) { return d.InitRecording(); }, -1},
      {"InitSpeaker while playing", [](D& d) { return d.InitSpeaker(); }, -1},
      {"InitMicrophone while recording", [](D& d) { return d.InitMicrophone(); }, -1},
      {"SetPlayoutDevice while playing", [](D& d) { return d.SetPlayoutDevice(uint16_t{0}); }, -1},
      {"SetRecordingDevice while recording", [](D& d) { return d.SetRecordingDevice(kDefaultDevice); }, -1},
      {"PlayoutDelay", Ask(&D::PlayoutDelay), 0},
      {"RecordingDelay", Ask(&D::RecordingDelay), 0},
      {"GetCpuLoad", Ask(&D::GetCpuLoad), 0},
      {"GetPlayoutBufferConfig",
       [](D& d) {
         // These outputs are needed for the call but are not compared.
         PlayoutBufferType type{};
         uint16_t size_ms = 0;
         return d.GetPlayoutBufferConfig(&type, &size_ms);
       },
       0},
      {"StopRecording", [](D& d) { return d.StopRecording(); }, 0},
      {"StopRecording again", [](D& d) { return d.StopRecording(); }, 0},
      {"StopPlayout", [](D& d) { return d.StopPlayout(); }, 0},
      {"StopPlayout again", [](D& d) { return d.StopPlayout(); }, 0},
      {"Terminate", [](D& d) { return d.Terminate(); }, 0},
      {"Terminate again", [](D& d) { return d.Terminate(); }, 0},
  };
}

// Mismatches are expectations rather than assertions, so the walk goes on after one and the device
// still gets its stops and Terminate.
void Live(AudioDeviceGeneric& device, int32_t wave_output_volume) {
  AudioDeviceBuffer buffer;
  // Attached before the first entry, so the buffer is in place when the streams are initialised
  // and started.
  device.AttachAudioBuffer(&buffer);
  for (const Answer& answer : LifeOfADevice(wave_output_volume)) {
    EXPECT_EQ(answer.call(device), answer.result) << answer.name;
    // Lets both streams run for 50 ms before the refusals are tried. The entry is found by its
    // label, so renaming it there without changing it here drops the pause silently.
    if (std::string(answer.name) == "StartRecording again") Sleep(50);
  }
}

TEST(DeviceAnswers, CoreAudioAnswersZeroOrMinusOne) {
  Desktop desktop;
  AudioDeviceWindowsCore device(2);
  // Core Audio refuses SetWaveOutputVolume, so -1 is the expected answer for that entry.
  Live(device, -1);
}

TEST(DeviceAnswers, WaveAnswersZeroOrMinusOne) {
  Machine machine;
  // Both directions need an endpoint, since the table selects, initialises and starts playout as
  // well as recording.
  machine.sound.Add(standin::Speaker(L"Speakers"));
  machine.sound.Add(standin::Microphone(L"Microphone"));
  // The speaker volume control sits on the destination line itself.
  const standin::MixerLine speakers = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                                       {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"master"}},
                                       {{MIXERLINE_COMPONENTTYPE_SRC_LINE}}};
  // The microphone volume sits on a source line below the wave-in destination, which has no
  // control of its own.
  const standin::MixerLine input = {
      MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
      {},
      {{MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, {{MIXERCONTROL_CONTROLTYPE_VOLUME, L"microphone"}}}}};
  // Declared before the device so that it outlives it: locals are destroyed in reverse order.
  const standin::ScopedWaveDrivers drivers({.mixers = {{speakers, input}}});
  AudioDeviceWindowsWave device(2);
  // Wave accepts the same volume call that Core Audio refuses.
  Live(device, 0);
}

}  // namespace
}  // namespace test
