#include <gtest/gtest.h>

#include <vector>

#include "preproc/delay_estimator.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

// An estimator is made for any spectrum that holds the 32 bands it reads (at 8 kHz they end at bin 43) and for any
// history with room for at least two positions to compare, whether they come from the history or from the lookahead.
TEST(PreDelayEstimator, IsMadeForTheSmallestSpectrumAndHistoryItCanWorkWith) {
  struct Case {
    int spectrum_size, history, lookahead;
    bool made;
  };
  for (const Case c : {Case{43, 150, 0, false},
                       {44, 150, 0, true},
                       {65, 2, 0, true},
                       {65, 0, 2, true},
                       {65, 1, 0, false},
                       {65, 0, 1, false},
                       {65, -1, 3, false},
                       {65, 3, -1, false}}) {
    SCOPED_TRACE(testing::Message() << "spectrum " << c.spectrum_size << ", history " << c.history << ", lookahead "
                                    << c.lookahead);
    const FreedBy<PreDelayEstimator, PreDelay_Free> owner(PreDelay_Create(c.spectrum_size, c.history, c.lookahead));
    ASSERT_EQ(owner != nullptr, c.made);
    if (!c.made) continue;
    // It works with what it was made for, and reads no bin beyond it.
    PreDelayEstimator* const estimator = owner.get();
    ASSERT_EQ(PreDelay_Init(estimator, 8000), 0);
    const std::vector<uint16_t> spectrum(c.spectrum_size, 4000);
    EXPECT_EQ(PreDelay_InsertGap(estimator, 0, 1), 1);
    EXPECT_EQ(PreDelay_AddFarSpectrum(estimator, spectrum.data(), c.spectrum_size, 0), 0);
    EXPECT_EQ(PreDelay_Process(estimator, spectrum.data(), c.spectrum_size, 0), kPreDelayUnknown);
  }
}

}  // namespace
}  // namespace vozerididozirar
