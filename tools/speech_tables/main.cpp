// Makes the speech codec's tables. A round of training runs the encoder that this program was built with, so the
// program is rebuilt between rounds: scripts/train-speech-tables does it all.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "filter_design.h"
#include "ltp_training.h"
#include "nlsf_training.h"
#include "source_file.h"
#include "symbol_statistics.h"
#include "training_set.h"

namespace speech_tables {
namespace {

// Both codebook files come from the same set, whether observed or invented.
void WriteCodebooks(const std::filesystem::path& folder, const TrainingSet& set) {
  WriteSource(folder / "nlsf_codebooks.cpp", "codebooks.h", TrainNlsfCodebooks(set));
  WriteSource(folder / "ltp_codebooks.cpp", "codebooks.h", TrainLtpCodebooks(set));
}

void WriteStatistics(const std::filesystem::path& folder, const TrainingSet& set) {
  WriteSource(folder / "symbol_statistics.cpp", "symbol_models.h", EstimateSymbolStatistics(set));
}

// Needs no recordings: the codebooks are trained on invented targets and the statistics are
// estimated from an empty set. This gives the first encoder something to be built with.
void WriteParametricTables(const std::filesystem::path& folder) {
  WriteSource(folder / "resampler_tables.cpp", "resampler_tables.h", DesignResamplerFilters());
  WriteCodebooks(folder, InventTargets());
  WriteStatistics(folder, {});
}

void TrainOneRound(const std::filesystem::path& folder, const std::filesystem::path& recordings) {
  const TrainingSet set = ObserveEncoder(recordings);
  // Writing the codebooks changes source files, not the running encoder. The statistics below
  // therefore describe the choices made with the tables this program was built with.
  WriteCodebooks(folder, set);
  WriteStatistics(folder, set);
}

}  // namespace
}  // namespace speech_tables

// The try block spans the whole function, so an exception from any step ends in the handler below.
// The exit code is 0 on success, 1 after an exception and 2 for a wrong number of arguments.
int main(int argc, char** argv) try {
  if (argc == 2) {
    speech_tables::WriteParametricTables(argv[1]);
  } else if (argc == 3) {
    speech_tables::TrainOneRound(argv[1], argv[2]);
  } else {
    std::fputs(
        "usage: speech_tables OUTPUT_FOLDER              the filters, and parametric tables to start from\n"
        "       speech_tables OUTPUT_FOLDER RECORDINGS   one round of training\n",
        stderr);
    return 2;
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "error: %s\n", error.what());
  return 1;
}
