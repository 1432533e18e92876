/*
 * Joins the echo core, its filter and the noise stage into one engine behind a checked interface.
 * PreProc_Create builds the parts, PreProc_Init gives them a common rate, and then far-end audio
 * is queued while captured audio passes through PreProc_Process or PreProc_ProcessFullBand.
 * Two-band input is joined to full band, takes the same path and is split again. ProcessBlock runs
 * the stages on one 10 ms block, the echo stage first, since the noise stage needs both of its
 * outputs.
 */
#include "preproc/pre_proc.h"

#include <algorithm>
#include <array>
#include <new>

#include "preproc/echo_core.h"
#include "preproc/echo_filter.h"
#include "preproc/noise_stage.h"
#include "preproc/rates.h"
#include "signal/flush_to_zero.h"
#include "signal/qmf_state.h"
#include "system/freed_by.h"

namespace vozerididozirar {

using namespace preproc;

// Owns its parts through FreedBy, so deleting the state also releases them, even when it is only
// partly built.
struct PreProcState {
  // Set only when all stages initialised, and so the sign that processing may start.
  const RateLayout* layout = nullptr;  ///< Null until initialised.
  FreedBy<PreEchoCore, PreEcho_Free> core;
  FreedBy<PreEchoFilter, PreEchoFilter_Free> filter;
  FreedBy<PreNsState, PreNs_Free> noise_stage;
  // Joining and splitting keep separate filter histories, because one sees the captured signal and
  // the other the cleaned one.
  QmfState input_bands;
  QmfState output_bands;
};

namespace {

using BlockSamples = std::array<int16_t, kMaxBlock>;

// The owner takes the record only after `create` reports success; on failure it stays as it was.
template <typename Record, typename Deleter>
bool CreatePart(int (*create)(Record**), std::unique_ptr<Record, Deleter>& owner) {
  Record* record = nullptr;
  if (create(&record) != 0) return false;
  owner.reset(record);
  return true;
}

/// A stage that is off, or that fails, passes its input on.
int ProcessBlock(PreProcState& state, const int16_t* in, int16_t* out, bool echo_on, bool noise_on) {
  const auto count = static_cast<int16_t>(state.layout->block);
  BlockSamples cleaned;
  // With the echo stage off this stays zero, so the noise stage sees a removed echo of nothing and
  // a cleaned signal equal to the input.
  BlockSamples echo{};
  std::copy_n(in, count, cleaned.begin());

  int result = kPreProcOk;
  if (echo_on) {
    result = PreEcho_Process(state.core.get(), state.filter.get(), in, count, cleaned.data(), echo.data());
    // Passed on before the noise stage runs, so that the stronger suppression already covers this
    // block.
    if (PreEcho_TakeDelayChange(state.core.get())) PreNs_NotifyDelayChange(state.noise_stage.get());
  }
  // A failure of the noise stage is answered by the copy below, while `result` speaks for the echo
  // stage alone.
  if (!noise_on || PreNs_Process(state.noise_stage.get(), cleaned.data(), echo.data(), out, count) != 0) {
    std::copy_n(cleaned.begin(), count, out);
  }
  return result;
}

}  // namespace

PreProcState* PreProc_Create(int* error) {
  if (error == nullptr) return nullptr;
  std::unique_ptr<PreProcState> state(new (std::nothrow) PreProcState);
  // The early returns free whatever exists by then, through the destructor of `state`.
  if (!state || !CreatePart(PreEchoFilter_Create, state->filter) || !CreatePart(PreEcho_Create, state->core)) {
    *error = kPreProcFailed;
    return nullptr;
  }
  if (!CreatePart(PreNs_Create, state->noise_stage)) {
    *error = kPreProcNsCreateFailed;
    return nullptr;
  }
  return state.release();
}

int PreProc_Free(PreProcState* state) {
  if (state == nullptr) return kPreProcNullPointer;
  delete state;
  return kPreProcOk;
}

int PreProc_Init(PreProcState* state, int32_t rate1_hz, int32_t rate2_hz, int32_t rate3_hz) {
  if (state == nullptr) return kPreProcNullPointer;
  const RateLayout* layout = FindRateLayout(rate1_hz);
  // Checked before anything is touched, so a refused rate leaves a running instance as it was.
  if (layout == nullptr || rate2_hz != rate1_hz || rate3_hz != rate1_hz) return kPreProcRateMismatch;

  state->input_bands = {};
  state->output_bands = {};
  const bool ready =
      PreEchoFilter_Init(state->filter.get(), layout->partition, PreEchoFilter::kMaxBlocks, rate1_hz) == 0 &&
      PreEcho_Init(state->core.get(), rate1_hz) == 0 && PreNs_Init(state->noise_stage.get(), rate1_hz) == 0;
  // After a failed stage the null layout makes processing return kPreProcBadRate until an
  // initialisation succeeds.
  state->layout = ready ? layout : nullptr;
  return ready ? kPreProcOk : kPreProcFailed;
}

int PreProc_BufferFarend(PreProcState* state, const int16_t* far_end, int16_t count) {
  if (state == nullptr || far_end == nullptr) return kPreProcNullPointer;
  if (count <= 0) return kPreProcBadLength;
  return PreEcho_BufferFarend(state->core.get(), far_end, count);
}

int PreProc_Process(PreProcState* state, const int16_t* const* in_bands, int band_count, int16_t samples_per_band,
                    int16_t* const* out_bands, bool echo_on, bool noise_on) {
  // A band may hold 160 samples at most, because the joined block must fit into 320.
  const bool two_bands = band_count == 2 && samples_per_band <= kMaxBlock / 2;
  if (band_count != 1 && !two_bands) return kPreProcFailed;
  if (samples_per_band <= 0) return kPreProcBadLength;
  if (state == nullptr || in_bands == nullptr || out_bands == nullptr) return kPreProcNullPointer;

  int written = 0;
  if (!two_bands) {
    return PreProc_ProcessFullBand(state, in_bands[0], samples_per_band, out_bands[0], &written, echo_on, noise_on);
  }
  // Checked before Join, which would otherwise advance the filter history for a call that is then
  // refused.
  if (!in_bands[0] || !in_bands[1] || !out_bands[0] || !out_bands[1]) return kPreProcNullPointer;
  BlockSamples joined;
  const auto count = static_cast<int16_t>(2 * samples_per_band);
  state->input_bands.Join(in_bands[0], in_bands[1], samples_per_band, joined.data());
  const int result = PreProc_ProcessFullBand(state, joined.data(), count, joined.data(), &written, echo_on, noise_on);
  // Runs whatever the result, so the caller's bands are written and the output filter keeps pace
  // with the input filter.
  state->output_bands.Split(joined.data(), count, out_bands[0], out_bands[1]);
  return result;
}

int PreProc_ProcessFullBand(PreProcState* state, const int16_t* in, int16_t count, int16_t* out, int* out_count,
                            bool echo_on, bool noise_on) {
  if (count <= 0 || count > kMaxBlock) return kPreProcBadLength;
  if (state == nullptr || in == nullptr || out == nullptr || out_count == nullptr) return kPreProcNullPointer;
  *out_count = count;
  if (state->layout == nullptr) return kPreProcBadRate;
  const int block = state->layout->block;
  // At 16 kHz a block is 160 samples, so 320 makes two passes and 240 is refused.
  if (count % block != 0) return kPreProcBadLength;

  // Decaying averages and filters drift into denormal floats, which are slow on many processors;
  // the mode lasts until this function returns.
  const vozerididozirar::ScopedFlushToZero flush_to_zero;
  int result = kPreProcOk;
  for (int start = 0; start < count; start += block) {
    result = ProcessBlock(*state, in + start, out + start, echo_on, noise_on);
  }
  return result;
}

int PreProc_GetEchoFlag(const PreProcState* state, int* flag) {
  if (state == nullptr || flag == nullptr) return kPreProcNullPointer;
  *flag = PreNs_EchoFlag(state->noise_stage.get());
  return kPreProcOk;
}

void PreProc_ApplyEqSetting(PreProcState* state) {
  if (state != nullptr) PreNs_EnableEq(state->noise_stage.get());
}

int PreProc_ResetBlockCounter(PreProcState* state) {
  if (state == nullptr) return kPreProcNullPointer;
  PreEcho_ResetBlockCounter(state->core.get());
  return kPreProcOk;
}

}  // namespace vozerididozirar
