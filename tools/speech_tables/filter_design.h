#pragma once

#include <string>

namespace speech_tables {

/// The definitions of the resampler's filters, designed for the smallest error over pass band and stop band.
std::string DesignResamplerFilters();

}  // namespace speech_tables
