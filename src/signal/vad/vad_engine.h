#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vozerididozirar {

/// A fixed-point voice activity detector for mono 16-bit PCM. It weighs the energies of six bands below 4 kHz against
/// adaptive models of noise and of speech. An instance belongs to one thread. Every refusal is a result of -1.
struct VadEngineState;

/// Allocates a detector that still needs VadEngine_Init. The caller releases it with `free`.
int VadEngine_Create(VadEngineState** instance);

/// Restarts the models and returns to mode 0; allowed at any time.
int VadEngine_Init(VadEngineState* instance);

/// Modes 0 to 3: a higher one needs more evidence for voice and holds the decision for fewer frames.
int VadEngine_SetMode(VadEngineState* instance, int mode);

/// 1 when the frame holds voice or closely follows it, else 0.
int VadEngine_Process(VadEngineState* instance, int sample_rate_hz, const int16_t* frame, int samples);

/// 0 for 10, 20 or 30 ms at 8000, 16000, 32000 or 48000 Hz.
int VadEngine_ValidRateAndLength(int sample_rate_hz, int samples);

struct VadEngineDeleter {
  void operator()(VadEngineState* instance) const { std::free(instance); }
};
using ScopedVadEngine = std::unique_ptr<VadEngineState, VadEngineDeleter>;

}  // namespace vozerididozirar
