/*
 * Turns blocks of samples at one rate into blocks at another. Initialisation comes first: it
 * splits off the octaves above 48 kHz, picks a core method from the remaining ratio and fixes the
 * batch lengths. Later calls send their input in batches through optional halving, the core and
 * optional doubling. Filter states and the tail of the last batch stay in the resampler's memory,
 * so consecutive blocks of a signal must pass through the same resampler in order. The fractional
 * read position is not kept: it starts at zero in each batch.
 */
#include "codec/speech/common/resampler.h"

#include <algorithm>
#include <numeric>

#include "codec/speech/tables/resampler_tables.h"

namespace varadid::speech {
namespace {

using Method = SpeechResampler::Method;

constexpr int32_t kMagic = 123456789;
constexpr int32_t kMinRateHz = 8000;
constexpr int32_t kMaxRateHz = 192000;
constexpr int32_t kMaxCoreRateHz = 48000;
constexpr int32_t kMaxHighQualityRateHz = 24000;
constexpr int kMaxBatch = kMaxCoreRateHz / 100;

int32_t SpeechCodec_Gcd(int32_t a, int32_t b) { return std::gcd(a, b); }

int OctavesAboveCore(int32_t rate_hz) { return rate_hz > 2 * kMaxCoreRateHz ? 2 : rate_hz > kMaxCoreRateHz ? 1 : 0; }

/// Rounds up, so that the positions of a batch never give one sample too many.
int32_t RatioQ16(int32_t numerator, int32_t denominator) {
  // The quotient is formed in 64 bits because 48000 << 16 already exceeds a signed 32-bit value.
  // For 44.1 to 96 kHz it is 142664, and 441 samples then give 960; rounded down to 142663 they
  // would give 959.
  return Wrap32(((int64_t{numerator} << 16) + denominator - 1) / denominator);
}

/// 10 ms, or else as many whole cycles of the ratio as fit.
int BatchSize(int32_t in_rate_hz, int32_t out_rate_hz) {
  if (in_rate_hz % 100 == 0) return in_rate_hz / 100;
  // From 11025 to 16000 Hz the divisor is 25, so the cycle and the batch are 441 samples; to 44100
  // Hz the cycle is one sample and the batch 480. A cycle above 480 does not fit, and the phase
  // then restarts in mid-cycle.
  const int cycle = in_rate_hz / SpeechCodec_Gcd(in_rate_hz, out_rate_hz);
  return cycle <= kMaxBatch ? kMaxBatch / cycle * cycle : kMaxBatch;
}

// The tests run from the most special ratio to the general one, and the first match wins; the last
// branch takes whatever no table covers.
void ChooseMethod(SpeechResampler& resampler, int32_t in_rate_hz, int32_t out_rate_hz) {
  const auto choose = [&](Method method, int32_t filter_rate_hz, int32_t target_rate_hz) {
    resampler.method = method;
    resampler.inverseRatioQ16 = RatioQ16(filter_rate_hz, target_rate_hz);
  };
  const auto find_filter = [&](const auto& ratios, int32_t target_rate_hz) {
    const auto found = std::ranges::find_if(
        ratios, [&](RateRatio ratio) { return target_rate_hz * ratio.in == in_rate_hz * ratio.out; });
    if (found != ratios.end()) resampler.filterIndex = Wrap32(found - ratios.begin());
    return found != ratios.end();
  };

  if (out_rate_hz == in_rate_hz) {
    choose(Method::kCopy, in_rate_hz, out_rate_hz);
  } else if (out_rate_hz == 2 * in_rate_hz) {
    choose(Method::kUp2, in_rate_hz, out_rate_hz);
  } else if (find_filter(kDownFirRatios, out_rate_hz)) {
    choose(Method::kDownFir, in_rate_hz, out_rate_hz);
  } else if (in_rate_hz % out_rate_hz == 0 && find_filter(kDownFirRatios, 2 * out_rate_hz)) {
    // The filter sees the halved signal, so its step is in / 2 over out, written as in over 2 *
    // out: 48 to 8 kHz on this path steps by 3.
    choose(Method::kDownFirAfterDown2, in_rate_hz, 2 * out_rate_hz);
  } else if (find_filter(kArma4Ratios, out_rate_hz)) {
    choose(Method::kInterpolateAfterArma4, in_rate_hz, out_rate_hz);
  } else {
    const bool high_quality = in_rate_hz <= kMaxHighQualityRateHz;
    choose(high_quality ? Method::kInterpolateAfterUp2Hq : Method::kInterpolateAfterUp2, 2 * in_rate_hz, out_rate_hz);
  }
}

void SpeechCodec_ResampleCopy(int16_t* out, const int16_t* in, int n) { std::copy_n(in, n, out); }

void SpeechCodec_ResampleUp2HqBlock(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  SpeechCodec_ResampleUp2Hq(resampler.memory.iir, out, in, n);
}

/// Limits the band of a batch to well below half the rate at which it is interpolated; returns the new length.
int Oversample(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  IirState& state = resampler.memory.iir;
  if (resampler.method == Method::kInterpolateAfterArma4) {
    SpeechCodec_ResampleArma4(state, out, in, kArma4Filters[resampler.filterIndex], n);
    return n;
  }
  if (resampler.method == Method::kInterpolateAfterUp2Hq) {
    SpeechCodec_ResampleUp2Hq(state, out, in, n);
  } else {
    SpeechCodec_ResampleUp2(std::span(state).first<2>(), out, in, n);
  }
  return 2 * n;
}

// The buffer holds the last samples of the previous batch and, right behind them, the new ones, so
// that the interpolator can reach back across the seam.
void SpeechCodec_ResampleIirFir(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  const auto history = std::span(resampler.memory.fir).first<kInterpolationTaps>();
  std::array<int16_t, kInterpolationTaps + 2 * kMaxBatch> buffer;
  for (int done = 0; done < n; done += resampler.batchSize) {
    // The history is stored in 32 bits because the down-sampling filter shares it; here it is
    // narrowed to 16.
    int16_t* const fresh = std::ranges::transform(history, buffer.data(), sat16).out;
    const int length = Oversample(resampler, fresh, in + done, std::min(resampler.batchSize, n - done));
    out = Interpolate(out, buffer.data(), length, resampler.inverseRatioQ16);
    // Counted from the start of the history, the samples from `length` on are the newest ones,
    // even when the batch is shorter than the filter.
    std::copy_n(buffer.begin() + length, kInterpolationTaps, history.begin());
  }
}

void SpeechCodec_ResampleDownFir(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  const DownFirFilter& filter = kDownFirFilters[resampler.filterIndex];
  const int phases = kDownFirRatios[resampler.filterIndex].out;
  SpeechResampler::Memory& memory = resampler.memory;
  std::array<int16_t, kMaxBatch / 2> halved;
  std::array<int32_t, kDownFirTaps + kMaxBatch> buffer_q8;

  for (int done = 0; done < n; done += resampler.batchSize) {
    const int16_t* batch = in + done;
    int length = std::min(resampler.batchSize, n - done);
    if (resampler.method == Method::kDownFirAfterDown2) {
      SpeechCodec_ResampleDown2(memory.down2, halved.data(), batch, length);
      batch = halved.data();
      length /= 2;
    }
    int32_t* const fresh_q8 = std::ranges::copy(memory.fir, buffer_q8.data()).out;
    // The recursive part runs once on each sample, and the history keeps its Q8 output, so old
    // samples need no second pass.
    SpeechCodec_ResampleAr2(std::span(memory.iir).first<2>(), fresh_q8, batch, filter.arQ14, length);
    out = phases == 1
              ? SpeechCodec_ResampleFir1(out, buffer_q8.data(), length, filter, resampler.inverseRatioQ16)
              : SpeechCodec_ResampleFirN(out, buffer_q8.data(), length, filter, resampler.inverseRatioQ16, phases);
    std::copy_n(buffer_q8.begin() + length, kDownFirTaps, memory.fir.begin());
  }
}

void RunCore(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  switch (resampler.method) {
    case Method::kCopy:
      return SpeechCodec_ResampleCopy(out, in, n);
    case Method::kUp2:
      return SpeechCodec_ResampleUp2HqBlock(resampler, out, in, n);
    case Method::kInterpolateAfterUp2Hq:
    case Method::kInterpolateAfterUp2:
    case Method::kInterpolateAfterArma4:
      return SpeechCodec_ResampleIirFir(resampler, out, in, n);
    case Method::kDownFir:
    case Method::kDownFirAfterDown2:
      return SpeechCodec_ResampleDownFir(resampler, out, in, n);
  }
}

/// One batch through the core and the stages around it; returns the samples written.
int RunAllStages(SpeechResampler& resampler, int16_t* out, const int16_t* in, int n) {
  const int out_samples = mulwb(resampler.ratioQ16, n);
  std::array<int16_t, kMaxBatch> core_in;
  // Interpolation rounds its count up while out_samples is rounded down, so the core may write a
  // sample more than is passed on.
  std::array<int16_t, kMaxBatch + 1> core_out{};

  if (resampler.preDownSamplers > 0) {
    const auto down = resampler.preDownSamplers == 1 ? SpeechCodec_ResampleDown2 : SpeechCodec_ResampleDown4;
    down(resampler.memory.preDown, core_in.data(), in, n);
    in = core_in.data();
  }
  RunCore(resampler, core_out.data(), in, n >> resampler.preDownSamplers);
  if (resampler.postUpSamplers > 0) {
    const auto up = resampler.postUpSamplers == 1 ? SpeechCodec_ResampleUp2 : SpeechCodec_ResampleUp4;
    up(resampler.memory.postUp, out, core_out.data(), out_samples >> resampler.postUpSamplers);
  } else {
    SpeechCodec_ResampleCopy(out, core_out.data(), out_samples);
  }
  return out_samples;
}

}  // namespace

int SpeechCodec_ResamplerInit(SpeechResampler& resampler, int32_t in_rate_hz, int32_t out_rate_hz) {
  // Clearing first and setting the mark last means that a refused rate leaves a state which
  // SpeechCodec_Resample turns away.
  resampler = {};
  if (std::min(in_rate_hz, out_rate_hz) < kMinRateHz || std::max(in_rate_hz, out_rate_hz) > kMaxRateHz) return -1;

  resampler.preDownSamplers = OctavesAboveCore(in_rate_hz);
  resampler.postUpSamplers = OctavesAboveCore(out_rate_hz);
  resampler.ratioQ16 = RatioQ16(out_rate_hz, in_rate_hz);
  resampler.prePostBatchSize = in_rate_hz / 100;
  // The outer batch and ratio use the full rates, and what follows uses the core's. From 96 to
  // 44.1 kHz the outer batch is 960 samples and the core's 480.
  in_rate_hz >>= resampler.preDownSamplers;
  out_rate_hz >>= resampler.postUpSamplers;

  resampler.batchSize = BatchSize(in_rate_hz, out_rate_hz);
  ChooseMethod(resampler, in_rate_hz, out_rate_hz);
  resampler.magic = kMagic;
  return 0;
}

int SpeechCodec_Resample(SpeechResampler& resampler, int16_t* out, const int16_t* in, int in_samples) {
  if (resampler.magic != kMagic) return -1;
  if (resampler.preDownSamplers == 0 && resampler.postUpSamplers == 0) {
    RunCore(resampler, out, in, in_samples);
    return 0;
  }
  // Batches of 10 ms keep the core's input within its buffers: at 192 kHz, 1920 samples shrink to
  // 480.
  for (int done = 0; done < in_samples; done += resampler.prePostBatchSize) {
    out += RunAllStages(resampler, out, in + done, std::min(resampler.prePostBatchSize, in_samples - done));
  }
  return 0;
}

void SpeechCodec_ResamplerClear(SpeechResampler& resampler) { resampler.memory = {}; }

}  // namespace varadid::speech
