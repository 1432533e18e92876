/*
 * Puts a C-style interface of status codes in front of the canceller. The calls on an instance
 * check their arguments and record a failure in its status, then hand render audio to the aligner
 * and captured audio to the aligner and the core. The order is Create, Init, then the rest;
 * SetConfig is optional, since Init leaves default settings behind. The functions that take a core
 * handle skip the checks and act directly on the core's settings and far queue.
 */
#include "processing/echo/echo_canceller.h"

#include <cstring>
#include <optional>

#include "processing/echo/canceller_core.h"
#include "processing/echo/stream_aligner.h"
#include "system/make_or_null.h"

namespace vozerididozirar {

using namespace echo_canceller;

// The aligner is declared after the core it is built with, and so is destroyed before it.
struct EchoCancellerInstance {
  CallStatus status;
  EchoCancellerCore core;
  std::optional<StreamAligner> aligner;  ///< From the first Init on.
};

namespace {

constexpr int kMaxDeviceRateHz = 96000;
constexpr int kMaxTrustedDelayMs = 800;

bool IsSupportedRate(int rate_hz) {
  return rate_hz == 8000 || rate_hz == 16000 || rate_hz == 32000 || rate_hz == 48000;
}

}  // namespace

int EchoCanceller_Create(EchoCancellerInstance** instance) {
  if (!instance) return -1;
  // Allocation can fail in the instance itself or in the queues and estimators inside it. In the
  // second case `created` still owns the instance and frees it on return, and the caller gets
  // null.
  auto created = MakeOrNull<EchoCancellerInstance>();
  *instance = created && created->core.valid() ? created.release() : nullptr;
  return *instance ? 0 : -1;
}

int EchoCanceller_Free(EchoCancellerInstance* instance) {
  if (!instance) return -1;
  delete instance;
  return 0;
}

int EchoCanceller_Init(EchoCancellerInstance* instance, int rate_hz, int device_rate_hz) {
  if (!instance) return -1;
  // Both rates are checked before anything is touched, so a refused Init leaves a running instance
  // as it was.
  if (!IsSupportedRate(rate_hz) || device_rate_hz < 1 || device_rate_hz > kMaxDeviceRateHz) {
    return instance->status.Fail(kCoreBadParameter);
  }
  instance->core.Init(rate_hz);
  instance->aligner.emplace(instance->core, device_rate_hz);
  instance->status.MarkInitialized();
  return 0;
}

int EchoCanceller_SetConfig(EchoCancellerInstance* instance, EchoCancellerConfig config) {
  if (!instance || instance->status.Check() != 0) return -1;
  if (!IsFlag(config.drift_compensation)) return instance->status.Fail(kCoreBadParameter);
  instance->aligner->set_drift_compensation(config.drift_compensation != 0);

  // The range has to be checked on the plain integer, before the cast below makes it an
  // EchoSuppressionLevel.
  const bool known_mode = config.non_linear_mode >= kEchoSuppressLow && config.non_linear_mode <= kEchoSuppressHigh;
  if (!known_mode || !IsFlag(config.metrics) || !IsFlag(config.delay_logging)) {
    return instance->status.Fail(kCoreBadParameter);
  }
  Core& core = instance->core;
  core.settings.level = static_cast<EchoSuppressionLevel>(config.non_linear_mode);
  core.settings.metrics = config.metrics != 0;
  core.settings.delay_logging = config.delay_logging != 0;
  if (core.settings.metrics) core.metrics = EchoMetrics();
  if (core.settings.delay_logging) core.delay_monitor.ClearHistogram();
  return 0;
}

int EchoCanceller_BufferRender(EchoCancellerInstance* instance, const float* render, int16_t count) {
  if (!instance || instance->status.CheckAudio(render != nullptr, count) != 0) return -1;
  // The cast would turn a negative count into a huge one, so the check on the count has to come
  // first.
  instance->aligner->AddRender({render, static_cast<size_t>(count)});
  return 0;
}

int EchoCanceller_Process(EchoCancellerInstance* instance, const float* const* near_bands, int band_count,
                          float* const* out_bands, int16_t count, int16_t delay_ms, int32_t skew) {
  if (!instance || instance->status.CheckAudio(near_bands && out_bands, count) != 0) return -1;
  // The core loops over its own band count when it reads these arrays, so a shorter array would be
  // read past its end.
  if (band_count != instance->core.band_count()) return instance->status.Fail(kCoreBadParameter);

  StreamAligner& aligner = *instance->aligner;
  // A negative delay is taken as 0 here, but the original value still brings the warning below.
  const StreamAligner::Decision decision = aligner.PrepareCapture(count, std::max<int>(delay_ms, 0), skew);
  if (decision.cancel) {
    // A count of 160 is handled as two frames, at offsets 0 and 80. The known delay is asked for
    // again before each.
    for (int offset = 0; offset < count; offset += kFrameLength) {
      instance->core.ProcessFrame(near_bands, out_bands, offset, aligner.known_delay());
    }
  } else {
    // Without cancelling, the audio bypasses the core's queues and so passes with no lag. memmove
    // is needed because input and output may be the same buffer.
    for (int band = 0; band < band_count; ++band) {
      std::memmove(out_bands[band], near_bands[band], count * sizeof(float));
    }
  }

  // By now the output is complete: a delay of 801 returns -1 although the audio was processed,
  // while 800 returns 0.
  const bool doubtful = delay_ms < 0 || delay_ms > kMaxTrustedDelayMs || decision.drift_refused;
  return doubtful ? instance->status.Fail(kCoreParameterWarning) : 0;
}

int EchoCanceller_GetEchoStatus(EchoCancellerInstance* instance, int* status) {
  if (!instance || instance->status.Check(status != nullptr) != 0) return -1;
  *status = EchoCanceller_EchoState(&instance->core);
  return 0;
}

// Works with metrics switched off too. Nothing is added then, so the figures stay as they last
// were.
int EchoCanceller_GetMetrics(EchoCancellerInstance* instance, EchoQualityMetrics* metrics) {
  if (!instance || instance->status.Check(metrics != nullptr) != 0) return -1;
  *metrics = instance->core.metrics.Read();
  return 0;
}

int EchoCanceller_GetDelayMetrics(EchoCancellerInstance* instance, int* median_ms, int* spread_ms,
                                  float* poor_fraction) {
  if (!instance || instance->status.Check(median_ms && spread_ms && poor_fraction) != 0) return -1;
  if (!instance->core.settings.delay_logging) return instance->status.Fail(kCoreUnsupported);
  // More than a plain read: the first one closes the running log and starts the renewal every 250
  // estimates.
  const DelayMonitor::Statistics statistics = instance->core.delay_monitor.Read();
  *median_ms = statistics.median_ms;
  *spread_ms = statistics.spread_ms;
  *poor_fraction = statistics.poor_fraction;
  return 0;
}

int32_t EchoCanceller_LastError(const EchoCancellerInstance* instance) {
  return instance ? instance->status.last_error() : -1;
}

// The pointer stays the same across Init, but Init resets the settings made through it, so they
// have to be made again. It dies with the instance.
EchoCancellerCore* EchoCanceller_CoreHandle(EchoCancellerInstance* instance) {
  return instance ? &instance->core : nullptr;
}

void EchoCanceller_EnableExtendedFilter(EchoCancellerCore* /*core*/, int /*enable*/) {}
int EchoCanceller_ExtendedFilterEnabled(const EchoCancellerCore* core) { return core->settings.extended_filter; }

// Looked at in every frame, so a change counts from the next one. SetConfig leaves it alone.
void EchoCanceller_SetReportedDelay(EchoCancellerCore* core, int enable) {
  core->settings.reported_delay = enable != 0;
}
int EchoCanceller_ReportedDelayEnabled(const EchoCancellerCore* core) { return core->settings.reported_delay; }

// Sets only the counter and moves no blocks. If it is below one frame, the next processed frame
// rewinds the far queue.
void EchoCanceller_SetSystemDelay(EchoCancellerCore* core, int samples) { core->far_queue.set_system_delay(samples); }
int EchoCanceller_SystemDelay(const EchoCancellerCore* core) { return core->far_queue.system_delay(); }

// Gives 0 before the first Init, when the core has no stages yet.
int EchoCanceller_EchoState(const EchoCancellerCore* core) { return core->echo_present(); }

}  // namespace vozerididozirar
