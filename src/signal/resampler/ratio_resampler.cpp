/*
 * Converts PCM by running it through a chain of up to three fixed-point filters, picked from a
 * table by the reduced ratio of the rates. Reset selects the chain; Push then converts the
 * caller's block directly, while Insert and Pull go through an input and an output queue.
 * ConvertMono runs the chain, and stereo is split over two mono objects so that each channel has
 * its own filter states. A usable `kind_` implies a non-null `mode_`, which is why the operations
 * test the kind first.
 */
#include "signal/resampler/ratio_resampler.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace vozerididozirar {
namespace {

/// One filter of a conversion: it makes `out_part` samples of every `in_part`.
struct RatioStage {
  // Null marks an unused slot; the used ones come first in a chain.
  void (*run)(const int16_t* in, int samples, int16_t* out, int32_t* state) = nullptr;
  int in_part = 1;
  int out_part = 1;
};

// Gives a filter of fixed frame size the signature of a stage. `samples` must be a multiple of the
// frame, since a remainder would still be run as a full frame; `block_samples` ensures this.
template <auto kChain, const ResampleChainSizes& kSizes>
void RunFrames(const int16_t* in, int samples, int16_t* out, int32_t* state) {
  std::array<int32_t, kSizes.scratch_words> scratch;
  for (; samples > 0; samples -= kSizes.in_samples, in += kSizes.in_samples, out += kSizes.out_samples) {
    kChain(in, out, state, scratch.data());
  }
}

template <auto kChain, const ResampleChainSizes& kSizes>
constexpr RatioStage kFrameStage = {RunFrames<kChain, kSizes>, kSizes.in_samples, kSizes.out_samples};

constexpr RatioStage kDouble = {SigLib_UpsampleBy2, 1, 2};
constexpr RatioStage kHalve = {SigLib_DownsampleBy2, 2, 1};
constexpr RatioStage k16To48 = kFrameStage<SigLib_Resample16To48, kResample16To48>;
constexpr RatioStage k48To16 = kFrameStage<SigLib_Resample48To16, kResample48To16>;
constexpr RatioStage k8To22 = kFrameStage<SigLib_Resample8To22, kResample8To22>;
constexpr RatioStage k22To8 = kFrameStage<SigLib_Resample22To8, kResample22To8>;
constexpr RatioStage k16To22 = kFrameStage<SigLib_Resample16To22, kResample16To22>;
constexpr RatioStage k22To16 = kFrameStage<SigLib_Resample22To16, kResample22To16>;

// Rounds down. Seven samples at 4:1 give 1, and so do the two halving stages, 7 to 3 to 1, so the
// total agrees with the size of the last result.
int64_t Scale(int64_t samples, int in_part, int out_part) { return samples * out_part / in_part; }

// For example 0x21 >> 4 = 2. kRatioInvalid would give 15, so callers check the kind first.
int ChannelsOf(RatioResamplerKind kind) { return kind >> 4; }

bool IsUsable(RatioResamplerKind kind) {
  return kind == kRatioSync || kind == kRatioAsync || kind == kRatioSyncStereo || kind == kRatioAsyncStereo;
}

}  // namespace

struct RatioMode {
  int in_part;
  int out_part;
  int block_samples;  ///< The input of one channel must be a multiple of this.
  std::array<RatioStage, kMaxRatioStages> stages;

  int64_t OutSamples(int in_samples) const { return Scale(in_samples, in_part, out_part); }
};

namespace {

// Each row holds the reduced ratio, the block size and the chain. In the row for 2:3, 160 samples
// become 480 and then 240. The block size makes every framed stage receive whole frames: at 1:12,
// 40 samples are doubled twice to the 160 that k16To48 takes.
constexpr RatioMode kModes[] = {
    {1, 1, 1, {}},
    {1, 2, 1, {kDouble}},
    {1, 3, 160, {k16To48}},
    {1, 4, 1, {kDouble, kDouble}},
    {1, 6, 80, {kDouble, k16To48}},
    {1, 12, 40, {kDouble, kDouble, k16To48}},
    {2, 3, 160, {k16To48, kHalve}},
    {2, 11, 80, {kDouble, k8To22}},
    {4, 11, 80, {k8To22}},
    {8, 11, 160, {k16To22}},
    {11, 16, 110, {kDouble, k22To16}},
    {11, 32, 110, {kDouble, k22To16, kDouble}},
    {2, 1, 1, {kHalve}},
    {3, 1, 480, {k48To16}},
    {4, 1, 1, {kHalve, kHalve}},
    {6, 1, 480, {k48To16, kHalve}},
    {12, 1, 480, {k48To16, kHalve, kHalve}},
    {3, 2, 240, {kDouble, k48To16}},
    {11, 2, 220, {k22To8, kHalve}},
    {11, 4, 220, {k22To8}},
    {11, 8, 220, {k22To16}},
};

// 44000 and 16000 Hz reduce to 11:4, which has a row; 44100 and 16000 Hz reduce to 441:160, which
// has none.
const RatioMode* FindMode(int in_hz, int out_hz) {
  if (in_hz <= 0 || out_hz <= 0) return nullptr;
  const int divisor = std::gcd(in_hz, out_hz);
  for (const RatioMode& mode : kModes) {
    if (mode.in_part == in_hz / divisor && mode.out_part == out_hz / divisor) return &mode;
  }
  return nullptr;
}

}  // namespace

RatioResampler::RatioResampler(int in_hz, int out_hz, RatioResamplerKind kind) { Reset(in_hz, out_hz, kind); }

// The blank object assigned first clears states, queues and halves and sets `kind_` to
// kRatioInvalid, so an early return leaves every operation refusing to run.
int RatioResampler::Reset(int in_hz, int out_hz, RatioResamplerKind kind) {
  *this = RatioResampler();
  const RatioMode* const mode = FindMode(in_hz, out_hz);
  if (mode == nullptr || !IsUsable(kind)) return -1;
  mode_ = mode;
  kind_ = kind;
  in_khz_ = in_hz / 1000;
  out_khz_ = out_hz / 1000;
  if (ChannelsOf(kind) == 2) {
    const RatioResamplerKind mono = kind == kRatioSyncStereo ? kRatioSync : kRatioAsync;
    for (auto& half : halves_) half = std::make_unique<RatioResampler>(in_hz, out_hz, mono);
  }
  return 0;
}

int RatioResampler::ResetIfNeeded(int in_hz, int out_hz, RatioResamplerKind kind) {
  // A blank object holds kRatioInvalid and 0 kHz. Without IsUsable, a request for that kind at
  // rates under 1000 Hz would match it and report success.
  const bool unchanged = IsUsable(kind) && kind == kind_ && in_hz / 1000 == in_khz_ && out_hz / 1000 == out_khz_;
  return unchanged ? 0 : Reset(in_hz, out_hz, kind);
}

int RatioResampler::Push(const int16_t* in, int in_samples, int16_t* out, int out_capacity, int& out_samples) {
  if (kind_ != kRatioSync && kind_ != kRatioSyncStereo) return -1;
  const int channels = ChannelsOf(kind_);
  // At 1:3 in stereo the count must be a multiple of 2 * 160 = 320.
  if (in_samples < 0 || in_samples % (channels * mode_->block_samples) != 0) return -1;
  const int frames = in_samples / channels;
  const int64_t result_samples = channels * mode_->OutSamples(frames);
  if (result_samples > out_capacity) return -1;

  if (channels == 2) {
    ConvertStereo(in, frames, out);
  } else {
    ConvertMono(in, frames, out);
  }
  out_samples = static_cast<int>(result_samples);
  return 0;
}

int RatioResampler::Insert(const int16_t* in, int samples) {
  if (kind_ != kRatioAsync || samples < 0 || in_khz_ == 0 || out_khz_ == 0) return -1;
  const int available = static_cast<int>(pending_in_.size()) + samples;
  // 10 * kHz is the length of 10 ms. At 16 kHz, 100 queued and 250 new samples make 350, of which
  // 320 are converted and 30 wait.
  const int ready = available - available % (10 * in_khz_);
  // From 11 to 8 kHz a block is 220 samples, so 110 are refused and 220 accepted. The test
  // precedes the queueing, so a refusal changes nothing.
  if (ready % mode_->block_samples != 0) return -1;

  pending_in_.insert(pending_in_.end(), in, in + samples);
  const size_t old_size = pending_out_.size();
  pending_out_.resize(old_size + static_cast<size_t>(mode_->OutSamples(ready)));
  ConvertMono(pending_in_.data(), ready, pending_out_.data() + old_size);
  pending_in_.erase(pending_in_.begin(), pending_in_.begin() + ready);
  return 0;
}

int RatioResampler::Pull(int16_t* out, int samples) {
  if (kind_ != kRatioAsync || samples < 0 || samples > std::ssize(pending_out_)) return -1;
  std::copy_n(pending_out_.begin(), samples, out);
  pending_out_.erase(pending_out_.begin(), pending_out_.begin() + samples);
  return 0;
}

void RatioResampler::ConvertMono(const int16_t* in, int samples, int16_t* out) {
  const auto& stages = mode_->stages;
  const auto count = std::ranges::count_if(stages, [](const RatioStage& stage) { return stage.run != nullptr; });
  if (count == 0 && samples > 0) std::memmove(out, in, samples * sizeof *in);

  // The last stage writes to `out` and the earlier ones to `work_[i]`, so two buffers serve three
  // stages. States belong to the position in the chain, which keeps the histories apart when a
  // filter occurs twice, as at 1:4.
  for (int i = 0; i < count; ++i) {
    const auto result_samples = static_cast<int>(Scale(samples, stages[i].in_part, stages[i].out_part));
    int16_t* result = out;
    if (i + 1 < count) {
      work_[i].resize(result_samples);
      result = work_[i].data();
    }
    stages[i].run(in, samples, result, states_[i].data());
    in = result;
    samples = result_samples;
  }
}

void RatioResampler::ConvertStereo(const int16_t* in, int frames, int16_t* out) {
  // A stereo object runs no stages itself, so its work buffers are free to hold one channel; the
  // halves use their own.
  auto& [source, result] = work_;
  source.resize(frames);
  result.resize(static_cast<size_t>(mode_->OutSamples(frames)));
  for (size_t channel = 0; channel < 2; ++channel) {
    for (size_t i = 0; i < source.size(); ++i) source[i] = in[2 * i + channel];
    halves_[channel]->ConvertMono(source.data(), frames, result.data());
    for (size_t i = 0; i < result.size(); ++i) out[2 * i + channel] = result[i];
  }
}

}  // namespace vozerididozirar
