#pragma once

#include <string>

#include "training_set.h"

namespace speech_tables {

/// The definitions of the four NLSF codebooks. Each is grown stage by stage, and then refined as a whole against the
/// encoder's own tree search.
std::string TrainNlsfCodebooks(const TrainingSet& set);

}  // namespace speech_tables
