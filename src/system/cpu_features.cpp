/*
 * Answers which SIMD features the processor has and how many processors the system reports.
 * CpuFeatureProbe starts as the real detection and can be pointed at kNoSimdFeatureProbe, which
 * denies every feature.
 */
#include "system/cpu_features.h"

#include <cpuid.h>
#include <windows.h>

#include "system/log.h"

namespace vozerididozirar {

CpuFeatureFunction CpuFeatureProbe = DetectCpuFeature;
const CpuFeatureFunction kNoSimdFeatureProbe = [](CpuFeature) -> int32_t { return 0; };

int32_t DetectCpuFeature(CpuFeature feature) {
  constexpr unsigned kFeatureLeaf = 1;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaves the registers untouched if the processor lacks this leaf, so the zeros above then mean
  // no feature.
  __get_cpuid(kFeatureLeaf, &eax, &ebx, &ecx, &edx);
  switch (feature) {
    case kCpuFeatureSse2:
      return (edx & bit_SSE2) != 0;
    case kCpuFeatureSse3:
      return (ecx & bit_SSE3) != 0;
  }
  return 0;
}

int32_t AvailableCoreCount() {
  // Queried and logged on the first call only; later calls return the stored count.
  static const int32_t count = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const auto processors = static_cast<int32_t>(info.dwNumberOfProcessors);
    Trace::Emit(kTraceStateInfo, kTraceModuleUtility, -1, "Available number of cores:%d", processors);
    return processors;
  }();
  return count;
}

}  // namespace vozerididozirar
