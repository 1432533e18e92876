#pragma once

#include <cstdint>

#include "preproc/echo_core_error.h"
#include "processing/components.h"

namespace vozerididozirar {

/// A floating-point acoustic echo canceller for one capture channel: an adaptive filter on the lowest band, and a
/// suppressor for the echo that the filter leaves.
///
/// Every 10 ms, hand it what is rendered and then what is captured, as floats in the int16 range. Once render audio has
/// arrived the output lags by 112 samples of a band. An instance has no lock, and allocates only when created. Results
/// are 0, or -1 with the reason in EchoCanceller_LastError.
struct EchoCancellerInstance;
struct EchoCancellerCore;

struct EchoCancellerConfig {
  int16_t non_linear_mode = kEchoSuppressModerate;  ///< An EchoSuppressionLevel. The other three are 0 or 1.
  int16_t drift_compensation = 0;
  int16_t metrics = 0;
  int32_t delay_logging = 0;
};

int EchoCanceller_Create(EchoCancellerInstance** instance);
int EchoCanceller_Free(EchoCancellerInstance* instance);

/// Forgets all that was learnt and returns to the default settings. The rate is 8000, 16000, 32000 or 48000; the last
/// two come as bands of 16 kHz. Drift is reported in samples of `device_rate_hz`, 1 to 96000.
int EchoCanceller_Init(EchoCancellerInstance* instance, int rate_hz, int device_rate_hz);

/// Switching metrics or delay logging on, or leaving them on, restarts them.
int EchoCanceller_SetConfig(EchoCancellerInstance* instance, EchoCancellerConfig config);

/// Takes 80 or 160 samples of the lowest render band.
int EchoCanceller_BufferRender(EchoCancellerInstance* instance, const float* render, int16_t count);

/// Cleans 80 or 160 samples in every band that the rate has. Works in place. `delay_ms` is the time from rendering a
/// sample to being handed its echo; outside 0 to 800 the audio is processed, but with kCoreParameterWarning.
int EchoCanceller_Process(EchoCancellerInstance* instance, const float* const* near_bands, int band_count,
                          float* const* out_bands, int16_t count, int16_t delay_ms, int32_t skew);

/// 1 if the last block held echo, else 0.
int EchoCanceller_GetEchoStatus(EchoCancellerInstance* instance, int* status);
int EchoCanceller_GetMetrics(EchoCancellerInstance* instance, EchoQualityMetrics* metrics);

/// Where the echo lies in the filter, and how often outside it. Needs delay logging. All -1 without an estimate.
int EchoCanceller_GetDelayMetrics(EchoCancellerInstance* instance, int* median_ms, int* spread_ms,
                                  float* poor_fraction);

/// An EchoCoreError, 0 while nothing has failed, or -1 for a null instance.
int32_t EchoCanceller_LastError(const EchoCancellerInstance* instance);

/// Owned by the instance; null for a null one. The functions below need a core.
EchoCancellerCore* EchoCanceller_CoreHandle(EchoCancellerInstance* instance);

/// The extended filter is always on, whatever is asked for.
void EchoCanceller_EnableExtendedFilter(EchoCancellerCore* core, int enable);
int EchoCanceller_ExtendedFilterEnabled(const EchoCancellerCore* core);

/// With 0 the far end is aligned by the delay found in the signals, which is looked for only while delay logging is on.
void EchoCanceller_SetReportedDelay(EchoCancellerCore* core, int enable);
int EchoCanceller_ReportedDelayEnabled(const EchoCancellerCore* core);

/// The render samples that wait for their capture.
void EchoCanceller_SetSystemDelay(EchoCancellerCore* core, int samples);
int EchoCanceller_SystemDelay(const EchoCancellerCore* core);

int EchoCanceller_EchoState(const EchoCancellerCore* core);

}  // namespace vozerididozirar
