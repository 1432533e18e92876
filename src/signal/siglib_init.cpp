#include "signal/siglib_init.h"

namespace vozerididozirar {
namespace {

SigLibKernels kernels;

void InstallPortableKernels() {
  kernels = {
      .maxAbsInt16 = SigLib_MaxAbsInt16,
      .maxAbsInt32 = SigLib_MaxAbsInt32,
      .maxInt16 = SigLib_MaxInt16,
      .maxInt32 = SigLib_MaxInt32,
      .minInt16 = SigLib_MinInt16,
      .minInt32 = SigLib_MinInt32,
      .crossCorrelation = SigLib_CrossCorrelation,
      .downsampleFast = SigLib_DownsampleFast,
      .scaleAndAddRounded = SigLib_ScaleAndAddRounded,
  };
}

}  // namespace

void SigLib_RunOnce(void (*function)()) {
  // The language's own guard holds latecomers back, and leaves no lock for anyone to free.
  [[maybe_unused]] static const bool done = (function(), true);
}

void SigLib_Init() { SigLib_RunOnce(InstallPortableKernels); }

const SigLibKernels& SigLib_Kernels() {
  SigLib_Init();
  return kernels;
}

}  // namespace vozerididozirar
