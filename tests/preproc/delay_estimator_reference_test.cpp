#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <set>

#include "preproc/delay_estimator.h"
#include "preproc/partition_spectrum.h"
#include "support/pre_delay_reference.h"
#include "support/signals.h"
#include "support/speech.h"
#include "system/freed_by.h"

namespace vozerididozirar {
namespace {

using namespace test;

/// The spectrum of every partition with the one before it, and its shift.
struct Spectra {
  explicit Spectra(PcmView signal) {
    for (size_t at = kPreEchoHop; at + kPreEchoHop <= signal.size(); at += kPreEchoHop) {
      auto& spectrum = bins.emplace_back();
      shifts.push_back(PreEcho_PartitionSpectrum(&signal[at - kPreEchoHop], spectrum.data()));
    }
  }
  std::vector<std::array<uint16_t, kPreEchoBins>> bins;
  std::vector<int> shifts;
};

TEST(PreDelayEstimator, FollowsItsArithmeticToTheBit) {
  constexpr int kHistory = 150;
  for (const int rate_hz : {8000, 16000, 32000}) {
    SCOPED_TRACE(rate_hz);
    // The estimator sees 64-sample partitions of the band it works on: the low band at 32 kHz.
    const int band_hz = rate_hz == 32000 ? 16000 : rate_hz;
    const double seconds = band_hz == 8000 ? 16 : 8;
    const Pcm far_end = Add(Speech(band_hz, seconds), WhiteNoise(band_hz, seconds, 20, 3));
    // The echo comes 12 partitions late, then 40; the near talker speaks over the end.
    Pcm near_end = Add(Delay(Convolve(far_end, RoomResponse(band_hz, 8, 0.5, 4)), 12 * kPreEchoHop),
                       WhiteNoise(band_hz, seconds, 30, 7));
    const Pcm later = Delay(Scale(far_end, 0.4), 40 * kPreEchoHop);
    const Pcm talker = Speech(band_hz, seconds, Talker::kPlayer);
    for (size_t i = near_end.size() / 4; i < near_end.size(); ++i) {
      near_end[i] = ToSample(later[i] + (i > near_end.size() * 7 / 8 ? talker[i] : 0));
    }
    // A call that begins in silence: the means start from the first spectrum that has anything in it.
    const Spectra far_spectra(Concat(Silence(band_hz, 0.25), far_end)),
        near_spectra(Concat(Silence(band_hz, 0.25), near_end));

    const FreedBy<PreDelayEstimator, PreDelay_Free> owner(PreDelay_Create(kPreEchoBins, kHistory, 0));
    PreDelayEstimator* estimator = owner.get();
    ASSERT_EQ(PreDelay_Init(estimator, rate_hz), 0);
    reference::PreDelay expected(kHistory, rate_hz);

    // The far end comes with jitter and in bursts, as a device delivers it.
    static constexpr int kArrivals[] = {1, 1, 0, 2, 1, 0, 0, 3, 1, 1, 2, 0};
    std::deque<size_t> waiting;
    size_t next_far = 0;
    int delay = kPreDelayUnknown;
    std::set<int> delays;
    for (size_t t = 0; t < near_spectra.bins.size(); ++t) {
      for (int n = 0; n < kArrivals[t % std::size(kArrivals)] && next_far < far_spectra.bins.size(); ++n) {
        waiting.push_back(next_far++);
      }
      const int applied = 0;
      const int waiting_count = static_cast<int>(waiting.size());
      ASSERT_EQ(PreDelay_InsertGap(estimator, applied, waiting_count), expected.InsertGap(applied, waiting_count)) << t;
      for (int left = 1; left == 1 && !waiting.empty(); waiting.pop_front()) {
        const size_t j = waiting.front();
        left = PreDelay_AddFarSpectrum(estimator, far_spectra.bins[j].data(), kPreEchoBins, far_spectra.shifts[j]);
        ASSERT_EQ(left, expected.AddFar(far_spectra.bins[j].data(), far_spectra.shifts[j])) << t;
        if (left < 0) break;
      }
      delay = PreDelay_Process(estimator, near_spectra.bins[t].data(), kPreEchoBins, near_spectra.shifts[t]);
      ASSERT_EQ(delay, expected.Process(near_spectra.bins[t].data(), near_spectra.shifts[t])) << t;
      delays.insert(delay);
    }
    // The rules were put to work: a first estimate, and a change of it when the echo moved.
    EXPECT_GE(delays.size(), 3u);
  }
}

/// Sets the bands that `bits` names high and the others low, for the band range of 16 kHz.
std::array<uint16_t, kPreEchoBins> BandSpectrum(uint32_t bits) {
  constexpr int kFirstBand = 9;
  std::array<uint16_t, kPreEchoBins> spectrum;
  spectrum.fill(1000);
  for (int b = 0; b < 32; ++b) {
    if (bits >> b & 1) spectrum[kFirstBand + b] = 3000;
  }
  return spectrum;
}

using Spectrum = std::array<uint16_t, kPreEchoBins>;

/// Runs the estimator beside its reference, bit for bit, over a history of two positions and a far end whose
/// partitions alternate between all 32 bands high and only the top 8. `near` gives partition t's near spectrum, with
/// whether the far end's has all bands. After the first `first` partitions it must have found no delay; gives how many
/// partitions later it finds a delay of one, or -1 where it never does in `total`.
int PartitionsUntilItMoves(int first, int total, const std::function<Spectrum(int t, bool all)>& near) {
  constexpr uint32_t kAll = 0xFFFFFFFF, kTop = 0xFF000000;
  constexpr int kHistory = 2;
  const FreedBy<PreDelayEstimator, PreDelay_Free> owner(PreDelay_Create(kPreEchoBins, kHistory, 0));
  PreDelayEstimator* const estimator = owner.get();
  EXPECT_EQ(PreDelay_Init(estimator, 16000), 0);
  reference::PreDelay expected(kHistory, 16000);
  for (int t = 0; t < total; ++t) {
    const bool all = t % 2 == 0;
    const Spectrum far = BandSpectrum(all ? kAll : kTop), near_spectrum = near(t, all);
    EXPECT_EQ(PreDelay_InsertGap(estimator, 0, 1), expected.InsertGap(0, 1));
    EXPECT_EQ(PreDelay_AddFarSpectrum(estimator, far.data(), kPreEchoBins, 0), expected.AddFar(far.data(), 0));
    const int delay = PreDelay_Process(estimator, near_spectrum.data(), kPreEchoBins, 0);
    if (delay != expected.Process(near_spectrum.data(), 0)) {
      ADD_FAILURE() << "partition " << t << " differs from the reference";
      return -1;
    }
    if (t == first - 1) {
      EXPECT_EQ(delay, 0);
    }
    if (t >= first && delay == 1) return t - first;
  }
  return -1;
}

TEST(PreDelayEstimator, WaitsForTheLastMatchToFadeBeforeItBelievesAPoorerOne) {
  // The near end first matches the far end exactly, with no delay. Then it changes to patterns that differ in 17 bands
  // from the far end of one partition before, and in 23 from the other: a match too poor to be believed at once, which
  // must wait until the first has faded.
  constexpr uint32_t kAll = 0xFFFFFFFF, kTop = 0xFF000000, kAfterAll = 0x7FFF, kAfterTop = 0x1FF;
  constexpr int kExactPartitions = 1500, kPoorerPartitions = 12000;
  const int moved_at =
      PartitionsUntilItMoves(kExactPartitions, kExactPartitions + kPoorerPartitions, [](int t, bool all) {
        return BandSpectrum(t < kExactPartitions ? (all ? kAll : kTop) : (all ? kAfterTop : kAfterAll));
      });
  // The first match's weight fades by one 512th of a band per partition, so a match of 17 bands waits about 17 x 512
  // partitions, though it has settled within a thousand.
  EXPECT_GT(moved_at, 8000);
  EXPECT_LT(moved_at, 9500);
}

TEST(PreDelayEstimator, BelievesAMatchThatStandsOutAtOnceUntilOneHasStoodOutClearly) {
  // The near end first differs in 16 bands from the newer far partition and in 20 from the older; then in 22 and 18.
  // Neither match stands out by more than 5.5 bands, so the threshold of what is always believed stays where it
  // started, and the second match is believed as soon as it stands out by 2 bands. A band is high where it lies above
  // its own running mean: one that never changes is high, unless it is silent.
  constexpr int kFirstPartitions = 3000, kSecondPartitions = 3000;
  struct Near {
    uint32_t steady, on_all, on_top;  ///< Bands that sound always, with the far end's all, with its top 8.
  };
  // A near partition differs from all in its bands that are not high, and from the top 8 in its high bands below them
  // and its top bands that are not high.
  static constexpr Near kFirst{0x3FF | 0xC0000000, 0x3C00, 0}, kSecond{0x3FF, 0, 0x3C00};
  const int moved_at =
      PartitionsUntilItMoves(kFirstPartitions, kFirstPartitions + kSecondPartitions, [](int t, bool all) {
        const Near& near = t < kFirstPartitions ? kFirst : kSecond;
        const uint32_t bands = near.steady | (all ? near.on_all : near.on_top);
        Spectrum spectrum{};
        for (int b = 0; b < 32; ++b) spectrum[9 + b] = bands >> b & 1 ? 3000 : 0;
        return spectrum;
      });
  // It does not wait for the first match, 2 bands better, to fade by a 512th of a band a partition: it moves before
  // even one band of it could have faded.
  EXPECT_GE(moved_at, 0);
  EXPECT_LT(moved_at, 512);
}

}  // namespace
}  // namespace vozerididozirar
