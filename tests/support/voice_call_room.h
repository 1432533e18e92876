// The room and the call setup that the long voice-call tests share.
#pragma once

#include <ravoaudio/ravoaudio.h>
#include <standin/sound_system.h>

#include <vector>

namespace test {

/// The speaker is heard `delay_ms` late, with three reflections within 20 ms, over faint noise.
inline standin::Room VoiceCallRoom(int rate_hz, double delay_ms = 40) {
  std::vector<float> response(rate_hz / 50);
  response[0] = 0.4f, response[170] = -0.2f, response[410] = 0.1f, response.back() = 0.05f;
  return {.delay_ms = delay_ms, .impulse_response = response, .noise_rms = 1e-4f};
}

/// The microphone hears the speaker in a VoiceCallRoom; it starts recording.
inline void HearTheSpeakerInARoom(standin::Endpoint& microphone, standin::Endpoint& speaker, int rate_hz,
                                  double delay_ms = 40) {
  microphone.SetRoom(speaker, VoiceCallRoom(rate_hz, delay_ms));
  microphone.StartRecording();
}

/// A voice call with the echo canceller, the noise suppressor and the gain control on, capturing 16 kHz mono.
inline void StartVoiceCall(varadid::IAudioEngine& engine, varadid::IAudioCapture& capture,
                           varadid::IAudioCaptureNotify& sink) {
  engine.EnableEchoCancellation(true);
  engine.EnableNoiseSuppression(true);
  engine.EnableAutoGainControl(true);
  engine.Start(varadid::kFeatureVOIP);
  capture.SetFormat(16000, 1, 16);
  capture.Start(&sink);
}

}  // namespace test
