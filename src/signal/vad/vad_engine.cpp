/*
 * Runs voice detection on one frame at a time. A frame is checked, brought down to 8 kHz, measured
 * in bands and then judged by the adaptive model. Filter memories, model and mode persist in the
 * instance between calls, so consecutive frames should come from one signal. Creation must be
 * followed by initialisation before a mode or a frame is accepted.
 */
#include "signal/vad/vad_engine.h"

#include <array>
#include <new>
#include <type_traits>

#include "signal/resampler/siglib_resample.h"
#include "signal/siglib_init.h"
#include "signal/vad/vad_features.h"
#include "signal/vad/vad_model.h"

namespace vozerididozirar {

struct VadEngineState {
  int32_t last_decision;
  std::array<int32_t, 2> from_16khz;
  std::array<int32_t, 2> from_32khz;
  std::array<int32_t, kResample48To8.state_words> from_48khz;
  VadFilterBank filters;
  VadModel model;
  // Zero after creation, so setting a mode or processing a frame returns -1 until a reset writes
  // the mark.
  int32_t initialised_mark;
  int32_t mode;
};
static_assert(std::is_trivially_destructible_v<VadEngineState>, "callers release it with free");

namespace {

constexpr int32_t kInitialisedMark = 42;

bool IsInitialised(const VadEngineState* instance) {
  return instance != nullptr && instance->initialised_mark == kInitialisedMark;
}

int VadEngine_ApplyMode(VadEngineState& state, int mode) {
  if (mode < 0 || mode >= kVadModes) return -1;
  state.mode = mode;
  return 0;
}

void VadEngine_ResetState(VadEngineState& state) {
  // Clears the filter memories too, and returns the mode to 0, so a mode chosen earlier must be
  // set again.
  state = {};
  state.last_decision = 1;
  state.model = InitialVadModel();
  state.initialised_mark = kInitialisedMark;
}

/// Returns the frame at 8 kHz: `frame` itself, or `out`, which has room for 30 ms at 16 kHz.
const int16_t* BringTo8kHz(VadEngineState& state, int sample_rate_hz, const int16_t* frame, int samples, int16_t* out) {
  switch (sample_rate_hz) {
    case 16000:
      VadEngine_Decimate2(frame, samples, out, state.from_16khz.data());
      return out;
    case 32000:
      VadEngine_Decimate2(frame, samples, out, state.from_32khz.data());
      // Works in place, since output i is written only after inputs 2i and 2i + 1 are read. A 30
      // ms frame goes from 960 samples to 480, which fill the buffer, then to 240.
      VadEngine_Decimate2(out, samples / 2, out, state.from_16khz.data());
      return out;
    case 48000:
      for (int done = 0; done < samples; done += kResample48To8.in_samples) {
        std::array<int32_t, kResample48To8.scratch_words> scratch;
        // Six input samples yield one output sample, hence the offset of done / 6.
        SigLib_Resample48To8(frame + done, out + done / 6, state.from_48khz.data(), scratch.data());
      }
      return out;
    default:
      return frame;
  }
}

void VadEngine_Decide8k(VadEngineState& state, const int16_t* frame, int samples) {
  const VadFeatures features = VadEngine_BandFeatures(state.filters, frame, samples);
  state.last_decision = VadEngine_GmmDecision(state.model, state.mode, features, samples);
}

}  // namespace

int VadEngine_Create(VadEngineState** instance) {
  if (instance == nullptr) return -1;
  *instance = nullptr;
  void* const memory = std::malloc(sizeof(VadEngineState));
  if (memory == nullptr) return -1;
  SigLib_Init();
  *instance = new (memory) VadEngineState{};
  return 0;
}

int VadEngine_Init(VadEngineState* instance) {
  if (instance == nullptr) return -1;
  VadEngine_ResetState(*instance);
  return 0;
}

int VadEngine_SetMode(VadEngineState* instance, int mode) {
  return IsInitialised(instance) ? VadEngine_ApplyMode(*instance, mode) : -1;
}

int VadEngine_Process(VadEngineState* instance, int sample_rate_hz, const int16_t* frame, int samples) {
  // Checked before any state changes; the accepted lengths also bound the buffer and the model's
  // threshold index.
  if (!IsInitialised(instance) || frame == nullptr || VadEngine_ValidRateAndLength(sample_rate_hz, samples) != 0) {
    return -1;
  }
  std::array<int16_t, 2 * kVadMaxSamples> buffer;
  const int16_t* const frame_8khz = BringTo8kHz(*instance, sample_rate_hz, frame, samples, buffer.data());
  VadEngine_Decide8k(*instance, frame_8khz, samples / (sample_rate_hz / 8000));
  // During hangover the decision is 2 or more, which also counts as voice.
  return instance->last_decision > 0 ? 1 : 0;
}

int VadEngine_ValidRateAndLength(int sample_rate_hz, int samples) {
  if (sample_rate_hz != 8000 && sample_rate_hz != 16000 && sample_rate_hz != 32000 && sample_rate_hz != 48000) {
    return -1;
  }
  // At 16000 Hz this is 160, so 160, 320 and 480 samples pass.
  const int per_10ms = sample_rate_hz / 100;
  return samples == per_10ms || samples == 2 * per_10ms || samples == 3 * per_10ms ? 0 : -1;
}

}  // namespace vozerididozirar
