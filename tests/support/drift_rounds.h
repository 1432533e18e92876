// What the drifting-clock tests share: how long they run and how they judge each round.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <ranges>
#include <string>
#include <vector>

#include "support/signals.h"
#include "support/speech.h"

namespace test {

/// The minutes that RAVOAUDIO_DRIFT_MINUTES asks for, at least 1; 0 when it is not set.
inline int AskedDriftMinutes() {
  const char* minutes = std::getenv("RAVOAUDIO_DRIFT_MINUTES");
  return minutes ? std::max(std::atoi(minutes), 1) : 0;
}

/// The rows of a table whose cases a run registers: all of them when a length is asked for, and otherwise only those
/// that `by_default` keeps, so that a default run lists no case that it does not run.
template <class Rows, class ByDefault>
auto RowsToRun(const Rows& rows, ByDefault by_default) {
  std::vector<std::ranges::range_value_t<Rows>> kept;
  for (const auto& row : rows) {
    if (AskedDriftMinutes() != 0 || by_default(row)) kept.push_back(row);
  }
  return kept;
}

/// The rows of a table that runs only when a length is asked for; none otherwise. Its suite is then allowed to have
/// no case, with GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST.
template <class Rows>
auto RowsWhenAsked(const Rows& rows) {
  return RowsToRun(rows, [](const auto&) { return false; });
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

/// Letters and digits only, as a test's name wants them.
inline std::string Alphanumeric(std::string name) {
  std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
  return name;
}

/// An echo path that moves by whole partitions of the echo canceller while the call goes on, as when a device's latency
/// changes, between clocks of a test's own kind.
template <class Clocks>
struct Move {
  Clocks clocks;
  int partitions;  ///< Later, or sooner when negative.
  bool speech;     ///< Or white noise, at the far end.
};

/// Each move by one or two partitions, either way, with either far end, between each of `clocks`.
template <class Clocks>
std::vector<Move<Clocks>> AllMoves(std::initializer_list<Clocks> clocks) {
  std::vector<Move<Clocks>> moves;
  for (const Clocks& between : clocks) {
    for (bool speech : {false, true}) {
      for (int partitions : {-2, -1, 1, 2}) moves.push_back({between, partitions, speech});
    }
  }
  return moves;
}

/// What the far end plays round and round in a moved echo's call: white noise, or a caller's speech.
template <class Clocks>
Pcm MovedEchoFarEnd(const Move<Clocks>& move, int rate_hz) {
  return move.speech ? Speech(rate_hz, 4, Talker::kCaller) : WhiteNoise(rate_hz, 4, 3000);
}

template <class Clocks>
std::string MoveName(const Move<Clocks>& move) {
  return std::string(move.speech ? "Speech" : "WhiteNoise") + "On" + Alphanumeric(move.clocks.name) + "Echo" +
         std::to_string(std::abs(move.partitions)) + (std::abs(move.partitions) == 1 ? "Partition" : "Partitions") +
         (move.partitions > 0 ? "Later" : "Sooner");
}

/// Runs a call whose echo moves 40 s in, once the delay has settled, and goes on for `minutes`, or long enough to
/// settle again: `removed_db` runs one second and says how much of its echo was removed, `move_echo` moves it. From 20
/// s after the move each second must remove more than 10 dB. Prints each second's figure after the move, and how many
/// of them fell under 30 dB.
inline void ReportMovedEcho(const std::string& name, int minutes, const std::function<double()>& removed_db,
                            const std::function<void()>& move_echo) {
  constexpr int kMoveS = 40, kSettleS = 20, kLowDb = 30;
  double before_db = 1e9;
  for (int second = 0; second < kMoveS; ++second) {
    const double removed = removed_db();
    if (second >= kMoveS - 10) before_db = std::min(before_db, removed);
  }
  move_echo();
  std::string figures;
  int low_seconds = 0;
  for (int second = kMoveS; second < std::max(minutes * 60, kMoveS + kSettleS + 10); ++second) {
    const double removed = removed_db();
    figures += " " + std::to_string(static_cast<int>(std::lround(removed)));
    low_seconds += removed < kLowDb ? 1 : 0;
    if (second >= kMoveS + kSettleS) {
      EXPECT_GT(removed, 10) << "second " << second;
    }
  }
  std::printf("%s: %.0f dB at least in the 10 s before the move; dB removed by second after it:%s\n", name.c_str(),
              before_db, figures.c_str());
  std::printf("%s: %d seconds under %d dB after the move\n", name.c_str(), low_seconds, kLowDb);
}

}  // namespace test
