#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/signals.h"

namespace test {

/// Says where two long signals part, without printing them.
inline testing::AssertionResult SameSamples(PcmView actual, PcmView expected, int tolerance = 0) {
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (std::abs(actual[i] - expected[i]) > tolerance) {
      return testing::AssertionFailure() << "sample " << i << " is " << actual[i] << ", not " << expected[i];
    }
  }
  if (actual.size() == expected.size()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual.size() << " samples, not " << expected.size();
}

}  // namespace test
