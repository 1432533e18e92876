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

  /// All that a reset forgets.
  struct Learnt {
    alignas(16) std::array<Block, kMaxBlocks> weights{};
    std::array<Block, kMaxBlocks + 1> far_spectra{};  ///< A ring that grows older from `newest_far` upward.
    Block far_samples{};                              ///< The previous and the current partition, pre-emphasised.
    Block error_spectrum{};                           ///< Of the previous partition.
    Bins step{};                                      ///< The learning rate of each bin.
    Bins mean_error_power{};
    Bins mean_echo_power{};
    std::array<float, kMaxBlocks> block_rates{};  ///< Each block's share of the learning.
    int newest_far = 0;

    float far_memory = 0;
    float older_far_memory = 0;  ///< What `far_memory` was before the newest far partition came.
    float near_memory = 0;
    float output_memory = 0;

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
  bool delay_changed = false;  ///< Set by the echo core: the weights no longer fit, so the next partition resets them.
};

/// Returns 0, or -1 without memory.
int PreEchoFilter_Create(PreEchoFilter** filter);
void PreEchoFilter_Free(PreEchoFilter* filter);

/// For partitions of 64 or 128 samples and 2 to 6 blocks. Else it returns -1 and the filter writes nothing from then
/// on.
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
/// its echo path one block earlier; the repeat then finds the filter as it was before the partition first came.
void PreEchoFilter_RepeatFarPartition(PreEchoFilter* filter);

}  // namespace vozerididozirar
