// The interface, and the queue that lines the render signal up with the sound card's delay.

#include "processing/mobile_echo/mobile_echo.h"

#include <cstring>
#include <optional>

#include "processing/mobile_echo/mobile_core.h"
#include "processing/reported_delay.h"
#include "signal/siglib_init.h"
#include "system/make_or_null.h"

namespace vozerididozirar {
namespace {

using namespace echo_framing;

constexpr int kQueueFrames = 50;
constexpr int kLongestDelayMs = 500;
// Added to each delay that Process takes, so the queue works with 10 to 510 ms.
constexpr int kOwnDelayMs = 10;
// Suppressor::SetRoute scales by 1 << route. At 4 that is 16, and the largest overdrive, 384 * 16
// = 6144 in Q8, still fits its 16 bits.
constexpr int kLoudestRoute = 4;

/// The render audio that waits for its echo.
class RenderQueue {
 public:
  bool valid() const { return samples_.valid(); }
  bool running() const { return state_.running; }
  int known_delay() const { return state_.known_delay.samples(); }

  void Reset(int rate_multiple) {
    samples_.Clear();
    // Replacing the whole state also clears `running`, so the queue has to pass through StartUp
    // again.
    state_ = {.rate_multiple = rate_multiple};
  }

  void set_sound_card_ms(int delay_ms) { state_.sound_card_ms = delay_ms; }

  void Write(const int16_t* render, int count) {
    // More delay than the core's own buffer can make up for: play old audio again.
    const int missing = SoundCardSamples() - samples_.size();
    // The limit is 256 - 80 = 176 samples at 8000 Hz and 96 at 16000 Hz. Before the start a short
    // queue is normal, as StartUp is still waiting for it to fill.
    if (running() && missing > MobileEchoCore::kFarSamples - kFrameLength * state_.rate_multiple) {
      // With 110 ms at 16000 Hz the card accounts for 1760 samples. A queue of 160 then asks for
      // 880 - 160 = 720 old ones, within the one to ten frames allowed.
      const int wanted = std::clamp(SoundCardSamples() / 2 - samples_.size(), kFrameLength, 10 * kFrameLength);
      // Never at the cost of the new audio: a delay longer than the queue would keep it full for good.
      samples_.MoveReadPosition(-std::clamp(samples_.room() - count, 0, wanted));
    }
    samples_.Write(render, count);
  }

  /// Waits for a steady delay, and then until the queue holds three quarters of it.
  void StartUp(int frames) {
    if (!state_.start_frames) {
      const auto verdict = state_.check.Add(state_.sound_card_ms, frames, state_.rate_multiple);
      if (!verdict) return;
      // A mean of 100 ms at 16000 Hz gives 3 * 100 * 2 / 40 = 15 frames, which last 75 ms. Without
      // the cap, 510 ms would ask for 76 frames, more than the queue is built for, and the start
      // would never come.
      state_.start_frames = std::min(3 * verdict->sum_ms * state_.rate_multiple / (verdict->count * 40), kQueueFrames);
    }
    const int surplus_frames = samples_.size() / kFrameLength - *state_.start_frames;
    // Drops the oldest audio, so that the queue starts at its target however long the verdict
    // took.
    if (surplus_frames > 0) samples_.MoveReadPosition(surplus_frames * kFrameLength);
    state_.running = surplus_frames >= 0;
  }

  /// Frame `index` of a call. A queue that has run dry repeats what it gave the last time.
  const int16_t* Read(int index) {
    auto& frame = state_.previous[index];
    if (samples_.size() >= kFrameLength) samples_.Read(frame.data(), kFrameLength);
    // On the last frame of a full 10 ms. The caller asks for known_delay() after this, so that
    // frame is already processed with the new value.
    if (index == state_.rate_multiple - 1) EstimateDelay();
    return frame.data();
  }

 private:
  int SoundCardSamples() const { return state_.sound_card_ms * kNarrowSamplesPerMs * state_.rate_multiple; }

  void EstimateDelay() {
    int delay = SoundCardSamples() - samples_.size();
    // The queue makes up for part of the card's delay, and the core for this rest. Below one frame
    // the render audio would soon be read later than its echo, so a frame is skipped, which raises
    // the rest by 80.
    if (delay < kFrameLength) {
      samples_.MoveReadPosition(kFrameLength);
      delay += kFrameLength;
    }
    // Four fifths of the old value and one fifth of the new: 100 followed by 200 gives 120.
    state_.filtered_delay = std::max(0, (8 * state_.filtered_delay + 2 * delay) / 10);
    state_.known_delay.Follow(state_.filtered_delay, KnownDelay::kShortFilterBand);
  }

  Queue<int16_t, kQueueFrames * kFrameLength> samples_;
  // Reset assigns this as a whole, so a new field needs its starting value here.
  struct {
    int rate_multiple = 1;
    int sound_card_ms = 0;
    StableDelayCheck check{};
    std::optional<int> start_frames{};
    bool running = false;
    int filtered_delay = 0;
    KnownDelay known_delay{};
    std::array<std::array<int16_t, kFrameLength>, kMaxFramesPerCall> previous{};
  } state_;
};

// A path of the wrong size fails before the status is checked; a null one is left to Check.
int CheckEchoPath(CallStatus& status, const void* path, int size) {
  return path && size != kEchoPathBytes ? status.Fail(kCoreBadParameter) : status.Check(path != nullptr);
}

}  // namespace

struct MobileEchoInstance {
  CallStatus status;
  MobileEchoConfig config;
  RenderQueue render;
  MobileEchoCore core;
};

int MobileEcho_Create(MobileEchoInstance** instance) {
  if (!instance) return -1;
  SigLib_Init();
  // If a part has no memory, the owner is not released: it destroys the instance on return, and
  // the caller gets null and -1.
  auto created = MakeOrNull<MobileEchoInstance>();
  *instance = created && created->render.valid() && created->core.valid() ? created.release() : nullptr;
  return *instance ? 0 : -1;
}

int MobileEcho_Free(MobileEchoInstance* instance) {
  if (!instance) return -1;
  delete instance;
  return 0;
}

int MobileEcho_Init(MobileEchoInstance* instance, int rate_hz) {
  if (!instance) return -1;
  if (rate_hz != kNarrowRateHz && rate_hz != 2 * kNarrowRateHz) return instance->status.Fail(kCoreBadParameter);
  if (!instance->core.Reset(rate_hz / kNarrowRateHz)) return instance->status.Fail(kCoreInitFailed);
  instance->render.Reset(rate_hz / kNarrowRateHz);
  // Has to come before MobileEcho_SetConfig, which checks the status first.
  instance->status.MarkInitialized();
  return MobileEcho_SetConfig(instance, {});
}

int MobileEcho_SetConfig(MobileEchoInstance* instance, MobileEchoConfig config) {
  if (!instance || instance->status.Check() != 0) return -1;
  if (!IsFlag(config.comfort_noise) || config.route < 0 || config.route > kLoudestRoute) {
    return instance->status.Fail(kCoreBadParameter);
  }
  instance->config = config;
  instance->core.Configure(config);
  return 0;
}

int MobileEcho_GetConfig(MobileEchoInstance* instance, MobileEchoConfig* config) {
  if (!instance || instance->status.Check(config != nullptr) != 0) return -1;
  *config = instance->config;
  return 0;
}

int MobileEcho_BufferRender(MobileEchoInstance* instance, const int16_t* render, int16_t count) {
  if (!instance || instance->status.CheckAudio(render != nullptr, count) != 0) return -1;
  instance->render.Write(render, count);
  return 0;
}

int MobileEcho_Process(MobileEchoInstance* instance, const int16_t* near_noisy, const int16_t* near_clean, int16_t* out,
                       int16_t count, int16_t sound_card_ms) {
  if (!instance || instance->status.CheckAudio(near_noisy && out, count) != 0) return -1;
  const int delay_ms = std::clamp<int>(sound_card_ms, 0, kLongestDelayMs);
  const int result = delay_ms == sound_card_ms ? 0 : instance->status.Fail(kMobileParameterWarning);
  RenderQueue& render = instance->render;
  render.set_sound_card_ms(delay_ms + kOwnDelayMs);

  if (!render.running()) {
    // Until the queue runs, capture passes through unchanged, even in the call in which StartUp
    // succeeds. `out` may be one of the inputs, hence memmove.
    std::memmove(out, near_clean ? near_clean : near_noisy, count * sizeof(int16_t));
    render.StartUp(count / kFrameLength);
    return result;
  }
  for (int at = 0; at < count; at += kFrameLength) {
    const int16_t* far_end = render.Read(at / kFrameLength);
    // A null must stay null in the second frame too, so the offset is added only to a real
    // pointer.
    const int16_t* clean = near_clean ? near_clean + at : nullptr;
    if (!instance->core.ProcessFrame(far_end, render.known_delay(), near_noisy + at, clean, out + at)) return -1;
  }
  return result;
}

int MobileEcho_LoadEchoPath(MobileEchoInstance* instance, const void* path, int size) {
  if (!instance || CheckEchoPath(instance->status, path, size) != 0) return -1;
  mobile_echo::Gains gains_q12;
  static_assert(sizeof gains_q12 == kEchoPathBytes);
  // The bytes are the 65 gains as they lie in memory, so a saved path keeps the byte order of the
  // machine that wrote it.
  std::memcpy(gains_q12.data(), path, sizeof gains_q12);
  instance->core.echo_path().Load(gains_q12);
  return 0;
}

int MobileEcho_SaveEchoPath(MobileEchoInstance* instance, void* path, int size) {
  if (!instance || CheckEchoPath(instance->status, path, size) != 0) return -1;
  std::memcpy(path, instance->core.echo_path().stored_q12().data(), kEchoPathBytes);
  return 0;
}

int32_t MobileEcho_LastError(const MobileEchoInstance* instance) {
  return instance ? instance->status.last_error() : -1;
}

int MobileEcho_SetControl(MobileEchoCore* core, int16_t delay_blocks, int16_t non_linear) {
  // The far-end history has 100 blocks, so 99 is the longest fixed delay. Negative values pass, as
  // they select the estimate.
  if (!core || delay_blocks >= MobileEchoCore::kHistoryBlocks) return -1;
  core->SetControl(delay_blocks, non_linear != 0);
  return 0;
}

}  // namespace vozerididozirar
