#include "processing/mobile_echo/suppressor.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "signal/siglib_math.h"

namespace vozerididozirar::mobile_echo {
namespace {

// The overdrive of the softest route, by the error of the estimated level. The smaller that is, the surer it is that
// nobody speaks at this end.
constexpr int kErrorStep = 200;
constexpr int kOverdriveWithoutErrorQ8 = 384;
constexpr int kOverdriveAtOneStepQ8 = 192;
constexpr int kOverdriveFromTwoStepsQ8 = 32;

/// The upper bins have little far-end energy to learn from, so they are never let through more than the lower ones.
void ShapeWideBand(Gains& gains_q14) {
  constexpr int kFirstTrusted = 4, kLastTrusted = 24;
  for (int16_t& gain : gains_q14) gain = Wrap16(gain * gain >> 14);
  const int16_t mean = Wrap16(std::accumulate(&gains_q14[kFirstTrusted], &gains_q14[kLastTrusted + 1], 0) /
                              (kLastTrusted - kFirstTrusted + 1));
  for (int bin = kLastTrusted; bin < kBins; ++bin) gains_q14[bin] = std::min(gains_q14[bin], mean);
}

}  // namespace

void Suppressor::SetRoute(int route) {
  route_scale_ = 1 << route;
  overdrive_q8_ = last_target_q8_ = Wrap16(kOverdriveFromTwoStepsQ8 * route_scale_);
}

Gains Suppressor::Process(const EchoPath& path, const EchoEstimate& echo, int far_q, const Magnitudes& near_end,
                          bool wide_band) {
  MobileEcho_SuppressionGain(path);
  SmoothNearEnd(near_end);
  Gains gains_q14;
  for (int bin = 0; bin < kBins; ++bin) {
    smooth_echo_[bin] += MulShiftRight32(echo[bin] - smooth_echo_[bin], 50, 8);
    gains_q14[bin] = WienerGainQ14(bin, near_end.q - far_q);
  }

  // What is left of a bin that is mostly echo, or of a block in which nearly all are, would only be heard as a chirp.
  constexpr int16_t kSmallestGainQ14 = 3277;
  constexpr int kFewestOpenBins = 3;
  const bool all_echo = kBins - std::ranges::count(gains_q14, 0) < kFewestOpenBins;
  if (wide_band) ShapeWideBand(gains_q14);
  for (int16_t& gain : gains_q14) {
    if (non_linear_ && (all_echo || gain < kSmallestGainQ14)) gain = 0;
  }
  return gains_q14;
}

void Suppressor::MobileEcho_SuppressionGain(const EchoPath& path) {
  const auto part = [this](int span_q8, int error) {
    return (span_q8 * route_scale_ * error + kErrorStep / 2) / kErrorStep;
  };
  const int error = path.level_error();
  int target_q8 = kOverdriveFromTwoStepsQ8 * route_scale_;
  if (!path.far_voice()) {
    target_q8 = 0;
  } else if (error < kErrorStep) {
    target_q8 = kOverdriveWithoutErrorQ8 * route_scale_ - part(kOverdriveWithoutErrorQ8 - kOverdriveAtOneStepQ8, error);
  } else if (error < 2 * kErrorStep) {
    target_q8 += part(kOverdriveAtOneStepQ8 - kOverdriveFromTwoStepsQ8, 2 * kErrorStep - error);
  }
  const int held_q8 = std::max<int>(target_q8, std::exchange(last_target_q8_, Wrap16(target_q8)));
  overdrive_q8_ = Wrap16(overdrive_q8_ + ((held_q8 - overdrive_q8_) >> 4));
}

// The average moves into each block's domain. What does not fit there is averaged in a coarser one, and saturates.
void Suppressor::SmoothNearEnd(const Magnitudes& near_end) {
  const int q_change = near_end.q - std::exchange(near_q_, near_end.q);
  for (int bin = 0; bin < kBins; ++bin) {
    int16_t& smooth = smooth_near_[bin];
    const int excess = smooth == 0 ? 0 : std::max(0, q_change - Norm16(smooth));
    const int16_t old = Wrap16(ShiftLeft(smooth, q_change - excess));
    const int16_t next = Wrap16(old + (((near_end.bins[bin] >> excess) - old) >> 4));
    smooth = next != 0 && excess > Norm16(next) ? kInt16Max : Wrap16(next << excess);
  }
}

// 1 - overdrive * echo / near end.
int16_t Suppressor::WienerGainQ14(int bin, int near_over_far_q) const {
  const auto echo = static_cast<uint32_t>(smooth_echo_[bin]);
  const int echo_room = Norm32(smooth_echo_[bin]) + 1;
  const int cut = std::max(0, 17 - echo_room - (Norm16(overdrive_q8_) + 1));
  const uint32_t driven = echo_room > cut ? echo * (overdrive_q8_ >> cut) : (echo >> cut) * overdrive_q8_;
  if (driven == 0) return kUnityQ14;
  const int16_t near_end = smooth_near_[bin];
  if (near_end == 0) return 0;

  const uint32_t ratio = SigLib_DivU32ByU16(driven + near_end / 2, near_end);
  const uint64_t ratio_q14 = ShiftLeft(uint64_t{ratio}, cut + near_over_far_q - 6);
  return Wrap16(kUnityQ14 - std::min<uint64_t>(ratio_q14, kUnityQ14));
}

}  // namespace vozerididozirar::mobile_echo
