#pragma once

#include <string>

#include "training_set.h"

namespace speech_tables {

/// The definitions of the three codebooks of long-term taps. What each entry costs is fixed, so the cheap entries are
/// drawn to the common filters.
std::string TrainLtpCodebooks(const TrainingSet& set);

}  // namespace speech_tables
