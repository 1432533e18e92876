#pragma once

#include <ravoaudio/audio_types.h>

#include <atomic>

namespace varadid {

/// The current scenario. Written by Start and Stop; read by the device thread and the audio threads.
inline std::atomic<AudioEngineFeature> gAudioEngineFeature{kFeatureCommon};

}  // namespace varadid
