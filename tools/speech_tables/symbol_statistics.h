#pragma once

#include <span>
#include <string>

#include "training_set.h"

namespace speech_tables {

/// The definitions of the distributions of gains, lags and pulses. Each is counted on top of a light parametric
/// prior, which stands alone where nothing was observed.
std::string EstimateSymbolStatistics(std::span<const Observation> set);

}  // namespace speech_tables
