#pragma once

#include <gmock/gmock.h>
#include <standin/kernel.h>
#include <standin/sound_system.h>

#include "support/clients.h"
#include "support/measures.h"

namespace test {

/// An engine on a machine whose speaker and microphone are 44100 Hz stereo: the engine's own format, so that nothing
/// is resampled on the way.
class EngineFixture : public testing::Test {
 protected:
  static constexpr int kRateHz = 44100;

  EngineFixture() { speaker_.StartRecording(); }

  Owned<varadid::IAudioCapture> StartCapture(CaptureSink& sink, int channels = 1) {
    Owned<varadid::IAudioCapture> capture(engine_->CreateAudioCapture());
    capture->SetFormat(kRateHz, channels, 16);
    capture->Start(&sink);
    return capture;
  }

  Owned<varadid::IAudioRender> StartRender(RenderSource& source, int rate_hz = kRateHz, int fade_in_ms = 0) {
    Owned<varadid::IAudioRender> render(engine_->CreateAudioRender());
    render->Open(rate_hz, 1, 16, fade_in_ms);
    render->Start(&source);
    return render;
  }

  /// The left channel, since the last time.
  Pcm TakePlayed() { return speaker_.TakeRecording().Channel16(0); }

  /// Lets a change take effect, and then gives what is played or captured for a second.
  Pcm PlayedNext() {
    return NextSecond([this] { return TakePlayed(); });
  }
  static Pcm CapturedNext(CaptureSink& sink) {
    return NextSecond([&] { return sink.audio.Take(); });
  }

  static standin::Signal Tone(double frequency_hz, double amplitude = 5000) {
    return standin::Clip(Sine(frequency_hz, kRateHz, 1, amplitude), 1, /*looped=*/true);
  }
  static double Amplitude(PcmView pcm, double frequency_hz) { return FitSine(pcm, frequency_hz, kRateHz).amplitude; }

  const standin::SimulatedTime time_;
  standin::SoundSystem sound_;
  standin::Endpoint& speaker_ = sound_.Add(standin::Speaker(L"Speakers", kRateHz));
  standin::Endpoint& microphone_ = sound_.Add(standin::Microphone(L"Microphone", kRateHz));
  Owned<varadid::IAudioEngine> engine_{CreateAudioEngine(nullptr, 0, nullptr, nullptr)};

 private:
  static Pcm NextSecond(const std::function<Pcm()>& take) {
    Sleep(400);
    take();
    Sleep(1000);
    return take();
  }
};

}  // namespace test
