#pragma once

#include <cstdint>

namespace vozerididozirar {

/// What voice detection found in a captured block. Captures and frame packers hand it on as their `vad` argument.
enum VoiceActivityState : int32_t {
  kVoiceActive = 0,
  kVoicePassive = 1,
  kVoiceUnknown = 2,   ///< The block has not been examined.
  kVoiceHangover = 3,  ///< No voice now, but there was some within the last half second.
};

}  // namespace vozerididozirar

namespace varadid {

/// What the engine is being used for. IAudioEngine::Start() enters a scenario and Stop() returns to the one before.
/// The scenario decides which devices run and how much processing the microphone gets.
enum AudioEngineFeature : int32_t {
  kFeatureVOIP = 0,    ///< A voice call.
  kFeatureCommon = 1,  ///< The scenario of a new engine.
  kFeatureSpeechMsg = 2,
  kFeatureLiveBroadcast = 3,
  kFeatureHDVOIP = 4,  ///< A high-definition voice call.
};

/// The sources that are mixed into what every capture receives. "Outer" is the audio given to
/// IAudioEngine::PushOuterData(); "loopback" is what the system plays on a render endpoint.
enum AudioSourceType : int32_t {
  kAudioSourceMic = 0,  ///< The choice of a new engine.
  kAudioSourceOuter = 1,
  kAudioSourceMicOuterLoopback = 2,
  kAudioSourceMicLoopback = 3,
  kAudioSourceMicOuter = 4,
  kAudioSourceOuterLoopback = 5,
  kAudioSourceLoopback = 6,
  kAudioSourceNone = 7,  ///< Captures receive silence.
};

}  // namespace varadid
