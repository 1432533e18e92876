#include "processing/mobile_echo/mobile_core.h"

#include "processing/mobile_echo/tables.h"

namespace vozerididozirar {

using namespace mobile_echo;
using echo_framing::kFrameLength;

void MobileEchoCore::Input::Reset() {
  queue.Clear();
  samples = {};
}

Magnitudes MobileEchoCore::Input::Analyse(Spectrum& spectrum) {
  queue.Read(echo_framing::Advance(samples), kBlockLength);
  return mobile_echo::Analyse(samples, spectrum);
}

bool MobileEchoCore::valid() const {
  return far_.queue.valid() && noisy_.queue.valid() && clean_.queue.valid() && out_.valid() && estimator_;
}

bool MobileEchoCore::Reset(int rate_multiple) {
  for (Input* input : {&far_, &noisy_, &clean_}) input->Reset();
  out_.Clear();
  state_ = State();
  state_.wide_band = rate_multiple == 2;
  state_.path.Load(state_.wide_band ? kWideEchoPathQ12 : kNarrowEchoPathQ12);
  return DelayEstimator_InitFar(far_estimator_.get()) == 0 && DelayEstimator_Init(estimator_.get()) == 0;
}

void MobileEchoCore::Configure(MobileEchoConfig config) {
  state_.adds_comfort_noise = config.comfort_noise != 0;
  state_.suppressor.SetRoute(config.route);
}

void MobileEchoCore::SetControl(int fixed_delay_blocks, bool non_linear) {
  state_.fixed_delay_blocks = fixed_delay_blocks;
  state_.suppressor.set_non_linear(non_linear);
}

bool MobileEchoCore::ProcessFrame(const int16_t* far_end, int known_delay, const int16_t* noisy, const int16_t* clean,
                                  int16_t* out) {
  QueueDelayedFarEnd(far_end, known_delay);
  noisy_.queue.Write(noisy, kFrameLength);
  clean_.queue.Write(clean ? clean : noisy, kFrameLength);  // Always, so that it is in step when it is needed.
  while (far_.queue.size() >= kBlockLength) {
    if (!ProcessBlock(clean != nullptr)) return false;
  }
  out_.ReadPadded(out, kFrameLength);
  return true;
}

void MobileEchoCore::QueueDelayedFarEnd(const int16_t* far_end, int known_delay) {
  // Whatever of the delay this short buffer cannot hold is left to the delay estimator.
  known_delay = std::min(known_delay, kFarSamples - kFrameLength);
  std::array<int16_t, kFrameLength> delayed;
  for (int i = 0; i < kFrameLength; ++i) state_.far_samples[(state_.far_position + i) % kFarSamples] = far_end[i];
  for (int i = 0; i < kFrameLength; ++i) {
    delayed[i] = state_.far_samples[(state_.far_position + i - known_delay) % kFarSamples];
  }
  state_.far_position += kFrameLength;
  far_.queue.Write(delayed.data(), kFrameLength);
}

bool MobileEchoCore::ProcessBlock(bool has_clean) {
  Spectrum spectrum;
  const Magnitudes latest_far = far_.Analyse(spectrum);
  const Magnitudes noisy = noisy_.Analyse(spectrum);
  if (!has_clean) clean_.queue.Read(echo_framing::Advance(clean_.samples), kBlockLength);
  const Magnitudes clean = has_clean ? clean_.Analyse(spectrum) : noisy;

  const Magnitudes* far_end = AlignFarEnd(latest_far, noisy);
  if (!far_end) return false;
  const EchoEstimate& echo = state_.path.Process(*far_end, noisy);
  const Gains gains_q14 = state_.suppressor.Process(state_.path, echo, far_end->q, clean, state_.wide_band);

  for (int bin = 0; bin < kBins; ++bin) {
    spectrum[2 * bin] = Wrap16(RoundingShiftRight(spectrum[2 * bin] * gains_q14[bin], 14));
    spectrum[2 * bin + 1] = Wrap16(-RoundingShiftRight(-spectrum[2 * bin + 1] * gains_q14[bin], 14));
  }
  if (state_.adds_comfort_noise) state_.comfort_noise.Add(clean, gains_q14, spectrum);

  std::array<int16_t, kBlockLength> block;
  Synthesise(spectrum, clean.q, state_.overlap, block.data());
  out_.Write(block.data(), kBlockLength);
  return true;
}

const Magnitudes* MobileEchoCore::AlignFarEnd(const Magnitudes& far_end, const Magnitudes& near_end) {
  state_.history_position = (state_.history_position + 1) % kHistoryBlocks;
  state_.far_history[state_.history_position] = far_end;
  if (DelayEstimator_AddFarSpectrumFix(far_estimator_.get(), far_end.bins.data(), kBins, far_end.q) != 0) {
    return nullptr;
  }
  const int estimate = DelayEstimator_ProcessFix(estimator_.get(), near_end.bins.data(), kBins, near_end.q);
  if (estimate == kDelayEstimatorError) return nullptr;

  const int delay = state_.fixed_delay_blocks >= 0 ? state_.fixed_delay_blocks : std::max(estimate, 0);
  return &state_.far_history[(state_.history_position + kHistoryBlocks - delay) % kHistoryBlocks];
}

}  // namespace vozerididozirar
