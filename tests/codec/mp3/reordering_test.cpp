// The reordering of short blocks, on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "codec/mp3/hybrid.h"

namespace test {
namespace {

using namespace varadid::mp3;

// Interleaving the windows moves a band's lines up to three times as far, so the count of lines handed on must reach
// the end of the band in which the used lines end: the transform leaves every line beyond it silent.
TEST(Mp3Reordering, HandsOnEveryLineThatItMoved) {
  for (const Version version : {kMpeg1, kMpeg2, kMpeg25}) {
    for (uint8_t rate_index = 0; rate_index < 3; ++rate_index) {
      for (const bool mixed : {false, true}) {
        Header header{};
        header.version = version;
        header.rate_index = rate_index;
        GranuleInfo granule{};
        granule.block_type = kShortBlock;
        granule.mixed = mixed;
        for (int used_lines = 0; used_lines <= kLines; ++used_lines) {
          Spectrum lines{};
          std::iota(lines.begin(), lines.begin() + used_lines, 1);
          const int handed_on = Mp3Dec_Reorder(lines, granule, used_lines, header);

          ASSERT_LE(handed_on, kLines);
          const auto last_sounding = std::find_if(lines.rbegin(), lines.rend(), [](int32_t line) { return line != 0; });
          ASSERT_LE(lines.rend() - last_sounding, handed_on) << static_cast<int>(version) << ", rate " << +rate_index
                                                             << ", mixed " << mixed << ", " << used_lines << " lines";
          std::vector<int32_t> moved(lines.begin(), lines.end());
          std::erase(moved, 0);
          std::sort(moved.begin(), moved.end());
          std::vector<int32_t> given(used_lines);
          std::iota(given.begin(), given.end(), 1);
          ASSERT_EQ(moved, given) << "a line was lost or doubled at " << used_lines;
        }
      }
    }
  }
}

}  // namespace
}  // namespace test
