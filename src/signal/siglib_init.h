#pragma once

#include "signal/siglib_filter.h"
#include "signal/siglib_lpc.h"
#include "signal/siglib_vector.h"

namespace vozerididozirar {

/// The kernels that a processor-specific form may replace. All null until SigLib_Init has run.
struct SigLibKernels {
  decltype(&SigLib_MaxAbsInt16) maxAbsInt16;
  decltype(&SigLib_MaxAbsInt32) maxAbsInt32;
  decltype(&SigLib_MaxInt16) maxInt16;
  decltype(&SigLib_MaxInt32) maxInt32;
  decltype(&SigLib_MinInt16) minInt16;
  decltype(&SigLib_MinInt32) minInt32;
  decltype(&SigLib_CrossCorrelation) crossCorrelation;
  decltype(&SigLib_DownsampleFast) downsampleFast;
  decltype(&SigLib_ScaleAndAddRounded) scaleAndAddRounded;
};

/// Fills the kernel table. Any threads may call it, at once and often; each returns with the table complete.
void SigLib_Init();

/// The kernel table. Runs SigLib_Init if nobody has yet, so no entry is ever seen empty.
const SigLibKernels& SigLib_Kernels();

/// The library's one-time gate: only the first function ever passed runs, and every caller waits for its end.
void SigLib_RunOnce(void (*function)());

}  // namespace vozerididozirar
