#pragma once

#include <cstdint>
#include <optional>

namespace varadid::speech {

struct PitchQuery {
  int rate_khz;
  int complexity;                   ///< 0 to 2: more candidates and more contours.
  int32_t candidate_threshold_q16;  ///< The share of the best coarse correlation that keeps a candidate in the race.
  int32_t voicing_threshold_q15;    ///< The normalised correlation that makes a frame voiced.
  int32_t previous_lag;             ///< 0 after an unvoiced frame.
  int32_t previous_correlation_q15;
};

struct Pitch {
  int32_t lag_index;
  int32_t contour_index;
  int32_t correlation_q15;
};

/// Searches the second half of 40 ms of whitened signal in three stages: every lag at 4 kHz, contours around the best
/// of those at 8 kHz, and contours around the winner at the full rate. Empty for an unvoiced frame.
std::optional<Pitch> SpeechEnc_PitchSearchCore(const int16_t* signal, const PitchQuery& query);

}  // namespace varadid::speech
