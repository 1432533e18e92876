#pragma once

#include <array>
#include <cstdint>

#include "preproc/transforms.h"

namespace vozerididozirar {

/// Subtracts the linear echo from the near end, given the far end already aligned with it.
///
/// A multidelay block frequency-domain adaptive filter: the echo path is cut into a few blocks of one partition each,
/// and every block is a spectrum of weights. It first learns at a fixed rate. Once adapted, each bin learns as fast as
/// its error seems to be echo rather than near speech, which is what carries it through double talk.
struct PreEchoFilter {
  static constexpr int kMaxPartition = 128;
  static constexpr int kMaxBlocks = 6;
  using Partition = std::array<float, kMaxPartition>;
  using Block = std::array<float, 2 * kMaxPartition>;  ///< Two partitions, or their packed spectrum.
  using Bins = std::array<float, kMaxPartition + 1>;

  /// After a step of the far end, for a while: the echo path as it was before it moved along, in case the echo itself
  /// moved and not the clocks. Each path's error is summed; the moved path is kept unless the unmoved one left under
  /// half its error.
  struct StepCheck {
    /// What one echo path has left of the near end so far, and how much echo it estimated.
    struct Sums {
      float error = 0;
      float echo = 0;
    };
    std::array<Block, kMaxBlocks> unmoved_weights{};
    Sums moved;
    Sums unmoved;
    float near_end = 0;
    float error_share_before = 0;  ///< The least that the filter left of the near end since the check before.
    int partitions_left = 0;       ///< 0 while no step is being checked.
  };

  /// Between steps of the far end: what the echo path leaves of the near end, run by run, so that an echo lost without
  /// a step is noticed.
  struct LossWatch {
    StepCheck::Sums path;
    float near_end = 0;
    int partitions = 0;
    int lost_runs = 0;  ///< Runs in a row that ended with the echo lost.
    /// What the near end holds while the far end talks: the loudest run whose path fitted and removed 6 dB or more,
    /// halved at each quieter run that did.
    float loud_near_end = 0;
  };

  /// All that a reset forgets.
  struct Learnt {
    alignas(16) std::array<Block, kMaxBlocks> weights{};
    std::array<Block, kMaxBlocks + 1> far_spectra{};  ///< A ring that grows older from `newest_far` upward.
    /// Beside each spectrum, its newer partition, pre-emphasised, and the last sample given before the next one came.
    std::array<Partition, kMaxBlocks + 1> far_partitions{};
    std::array<float, kMaxBlocks + 1> far_memories{};
    Block far_samples{};     ///< The previous and the current partition, pre-emphasised.
    Block error_spectrum{};  ///< Of the previous partition.
    Bins bin_rates{};        ///< The learning rate of each bin.
    Bins mean_error_power{};
    Bins mean_echo_power{};
    std::array<float, kMaxBlocks> block_rates{};  ///< Each block's share of the learning.
    int newest_far = 0;

    float far_memory = 0;
    float near_memory = 0;
    float output_memory = 0;

    StepCheck step_check;
    LossWatch loss_watch;

    float error_share = 1;         ///< What the filter leaves of the near end, over the last second or so.
    float lowest_error_share = 1;  ///< Since the last step of the far end was checked.
    float error_echo_correlation = 1;
    float echo_variation = 1;
    float adaptation_sum = 0;
    bool adapted = false;
    int failure_points = 0;
  };

  int transform_size() const { return 2 * partition; }

  Learnt learnt;
  Block window{};
  Bins far_power{};
  PreFftTables fft;

  int partition = 0;  ///< In samples; 0 until initialised.
  int blocks = 0;
  int32_t rate_hz = 0;
  int64_t partitions_seen = 0;
  /// Set by the echo core, or by the check after a step of the far end: the weights no longer fit, so the next
  /// partition resets them.
  bool delay_changed = false;
  /// Set when neither echo path fitted after a step of the far end, or the echo path stopped fitting between steps, so
  /// the filter starts anew; the echo core takes it.
  bool lost_echo = false;
};

/// Returns 0, or -1 without memory.
int PreEchoFilter_Create(PreEchoFilter** filter);
void PreEchoFilter_Free(PreEchoFilter* filter);

/// For partitions of 64 or 128 samples, 2 to 6 blocks and a rate of 8, 16 or 32 kHz. Else it returns -1 and the
/// filter writes nothing from then on.
int PreEchoFilter_Init(PreEchoFilter* filter, int partition, int blocks, int32_t rate_hz);

/// Splits one partition of `near_end` into what remains without the echo and the echo that was removed. The
/// buffers must not overlap.
void PreEchoFilter_Process(PreEchoFilter* filter, const int16_t* near_end, const int16_t* far_end, int16_t* cleaned,
                           int16_t* echo);

/// Forgets the echo path.
void PreEchoFilter_Reset(PreEchoFilter* filter);

/// For a far end whose next partition skips one: `skipped`, the partition after the last one given. The filter takes
/// it in as if it had been given, and moves its echo path one block later, so that the path still fits the far end
/// from the next partition on.
void PreEchoFilter_SkipFarPartition(PreEchoFilter* filter, const int16_t* skipped);

/// For a far end whose next partition repeats the last one given. The filter takes that partition back out, and moves
/// its echo path one block earlier; the repeat then finds the filter as it was before the partition first came. Called
/// again, it takes out the partition before too, up to as many as the filter has blocks.
void PreEchoFilter_RepeatFarPartition(PreEchoFilter* filter);

// A step of the far end is what drift looks like, but an echo path that moved by whole partitions gives the same step
// of the delay estimate. So for a while after each step, the filter also measures the echo path it had before, and
// takes it back only where it leaves under half the error of the moved path: then the echo moved, and its old path
// fits the far end as it is given now. Otherwise the moved path is kept, even where the old one left a little less.
// Where neither fits and the echo that was removed before is left nearly whole, the echo moved in another way: the
// filter starts anew and says so in `lost_echo`.
//
// Once adapted, the filter learns only as fast as its error looks like echo, so it does not learn an echo that moved by
// itself again, and the delay estimate takes seconds to follow the move. So between steps, too, the filter judges its
// path over runs as long as a step's check, and starts anew where two runs in a row, while the far end talks, find it
// not fitting and leaving what a lost echo does. It then learns the echo where it is now, as far as its blocks reach,
// and the step of the delay that follows moves the path along with the far end.

}  // namespace vozerididozirar
