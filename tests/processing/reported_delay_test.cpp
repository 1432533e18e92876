#include <gtest/gtest.h>

#include <vector>

#include "processing/reported_delay.h"

namespace vozerididozirar::echo_framing {
namespace {

/// The known delay after each reading of the filtered delay.
std::vector<int> Follow(KnownDelay& delay, const std::vector<int>& readings, KnownDelay::DeadBand band) {
  std::vector<int> known;
  for (const int filtered : readings) {
    delay.Follow(filtered, band);
    known.push_back(delay.samples());
  }
  return known;
}

/// `count` readings of `filtered` after `lead_in`.
std::vector<int> Readings(std::vector<int> lead_in, int filtered, int count) {
  lead_in.insert(lead_in.end(), count, filtered);
  return lead_in;
}

/// The known delay moves to the middle of the dead band only after the filtered delay has stayed beyond it, on the
/// same side, for more than a quarter of a second; a reading beyond it counts only if the one before was not beyond
/// the other edge.
TEST(KnownDelay, MovesOnlyAfterAQuarterSecondOutsideItsDeadBand) {
  constexpr auto kShort = KnownDelay::kShortFilterBand;
  constexpr auto kLong = KnownDelay::kLongFilterBand;
  const struct {
    const char* what;
    KnownDelay::DeadBand band;
    std::vector<int> readings;
    int changed_at;  ///< Index of the reading that moves the known delay, or -1.
    int moved_to;
  } kCases[] = {
      {"a reading at the lower edge, then far above", kShort, Readings({96}, 300, 30), 26, 300 - 160},
      {"a reading just inside the lower edge, then far above", kShort, Readings({95}, 300, 30), 27, 300 - 160},
      {"straight from nothing to far above", kShort, Readings({}, 300, 30), 26, 300 - 160},
      {"at the upper edge", kShort, Readings({}, 224, 40), -1, 0},
      {"just above the upper edge", kShort, Readings({}, 225, 40), 26, 225 - 160},
      {"at the upper edge of the long filter", kLong, Readings({}, 384, 40), -1, 0},
      {"just above it", kLong, Readings({}, 385, 40), 26, 385 - 256},
      {"at the lower edge of the long filter, then far above", kLong, Readings({128}, 600, 30), 26, 600 - 256},
      {"just inside it, then far above", kLong, Readings({127}, 600, 30), 27, 600 - 256},
  };
  for (const auto& [what, band, readings, changed_at, moved_to] : kCases) {
    SCOPED_TRACE(what);
    KnownDelay delay;
    const std::vector<int> known = Follow(delay, readings, band);
    for (int i = 0; i < static_cast<int>(known.size()); ++i) {
      ASSERT_EQ(known[i], changed_at >= 0 && i >= changed_at ? moved_to : 0) << "reading " << i;
    }
  }
}

/// Below the band the known delay moves down, not below 0, and a reading below counts only if the one before was not
/// above the band.
TEST(KnownDelay, MovesDownAfterAQuarterSecondBelowItsDeadBand) {
  constexpr auto kShort = KnownDelay::kShortFilterBand;
  const struct {
    const char* what;
    std::vector<int> readings;  ///< After the known delay has become 140.
    int changed_at;
    int moved_to;
  } kCases[] = {
      {"at the lower edge", Readings({}, 140 + 96, 40), -1, 140},
      {"just below it", Readings({}, 140 + 95, 40), 25, 140 + 95 - 160},
      {"after a reading at the upper edge", Readings({140 + 224}, 140 + 95, 40), 26, 140 + 95 - 160},
      {"after a reading just above the upper edge", Readings({140 + 225}, 140 + 95, 40), 27, 140 + 95 - 160},
      {"down to nothing", Readings({}, 100, 40), 25, 0},
  };
  for (const auto& [what, readings, changed_at, moved_to] : kCases) {
    SCOPED_TRACE(what);
    KnownDelay delay;
    // The known delay rises to 140, and a reading inside the band leaves the last difference there.
    Follow(delay, Readings({}, 300, 27), kShort);
    ASSERT_EQ(delay.samples(), 140);
    Follow(delay, {140 + 160}, kShort);
    const std::vector<int> known = Follow(delay, readings, kShort);
    for (int i = 0; i < static_cast<int>(known.size()); ++i) {
      ASSERT_EQ(known[i], changed_at >= 0 && i >= changed_at ? moved_to : 140) << "reading " << i;
    }
  }
}

}  // namespace
}  // namespace vozerididozirar::echo_framing
