#pragma once

#include "diagnostics/jdf_registry.h"

namespace varadid {

/// Registers the debug-data files of the delay estimator and the echo filter.
void AddEchoDumpFiles(JdfRegistry& registry);

}  // namespace varadid
