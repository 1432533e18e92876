#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "codec/speech/encoder/encoder_state.h"

namespace speech_tables {

/// What the encoder decided about one frame, and what it had aimed at.
struct Observation {
  varadid::speech::FrameGeometry geometry;
  varadid::speech::SpeechEncFrame frame;
  bool conditional;  ///< Not the first frame of its packet.
  int32_t activity_q8;
  int32_t mu_ltp_q8;
};

using TrainingSet = std::vector<Observation>;

/// Runs the encoder, with the tables that it was built with, over excerpts of the recordings in `folder` (one file of
/// raw 16 kHz samples for each talker). They are varied in pitch, level, colour, bandwidth and noise, and the encoder's
/// settings with them. The same recordings always give the same excerpts.
TrainingSet ObserveEncoder(const std::filesystem::path& folder);

/// Only the targets of the vector quantisers, drawn from a plain model of speech: enough for tables to start from.
TrainingSet InventTargets();

/// Calls `job` with 0 to count - 1, on a few threads.
void InParallel(int count, const std::function<void(int)>& job);

}  // namespace speech_tables
