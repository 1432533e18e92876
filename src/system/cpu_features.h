#pragma once

#include <cstdint>

namespace vozerididozirar {

enum CpuFeature : int32_t {
  kCpuFeatureSse2 = 0,
  kCpuFeatureSse3 = 1,
};

/// 1 when the processor has the feature, else 0.
int32_t DetectCpuFeature(CpuFeature feature);

using CpuFeatureFunction = int32_t (*)(CpuFeature feature);

/// What the choosers of SIMD kernels call: DetectCpuFeature, unless it is replaced before they run.
extern CpuFeatureFunction CpuFeatureProbe;
/// Denies every feature. Assigned to CpuFeatureProbe, it selects the portable kernels.
extern const CpuFeatureFunction kNoSimdFeatureProbe;

int32_t AvailableCoreCount();

}  // namespace vozerididozirar
