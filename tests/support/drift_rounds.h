// What the drifting-clock tests share: how long they run and how they judge each round.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace test {

/// The minutes that RAVOAUDIO_DRIFT_MINUTES asks for, at least 1; 0 when it is not set.
inline int AskedDriftMinutes() {
  const char* minutes = std::getenv("RAVOAUDIO_DRIFT_MINUTES");
  return minutes ? std::max(std::atoi(minutes), 1) : 0;
}

/// Runs `minutes` of rounds of `round_s` seconds; `removed_db` runs one round and says how much of its echo was
/// removed. Every round after the first minute must remove more than `min_db`. Gives the figures, rounded, each after a
/// space.
inline std::string RemovedByRound(int minutes, int round_s, double min_db, const std::function<double()>& removed_db) {
  std::string figures;
  for (int end_s = round_s; end_s <= minutes * 60; end_s += round_s) {
    const double removed = removed_db();
    figures += " " + std::to_string(static_cast<int>(std::lround(removed)));
    if (end_s > 60) {
      EXPECT_GT(removed, min_db) << "round ending at " << end_s << " s";
    }
  }
  return figures;
}

}  // namespace test
