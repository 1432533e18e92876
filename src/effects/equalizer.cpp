#include "effects/equalizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "effects/effect_base.h"
#include "effects/eq_band_tables.h"

namespace varadid {
namespace {

constexpr int kBands = 10;
constexpr int kMaxChannels = 8;
constexpr float kInitialPreampDb = 8;
constexpr float kNegligibleFactor = 1e-7f;
constexpr float kFullScale = 32768;

/// How much of a band's output is added to the signal: nothing at 0 dB, and less than that below.
float BandFactor(float gain_db) {
  return static_cast<float>(0.25220207857061455 * std::exp(0.08017836180235399 * gain_db) - 0.2522020785283656);
}

/// 1 at 0 dB, and twice as much every 10 dB.
float PreampFactor(float gain_db) {
  return static_cast<float>(0.9999994649721758 * std::exp(0.06931473865667184 * gain_db) + 3.7119444716771826e-7);
}

/// Saturates and rounds ties to even. Absurd gains can make the filters overflow; that gives silence.
int16_t ToSample(float unit) {
  if (std::isnan(unit)) return 0;
  return static_cast<int16_t>(std::lrint(std::clamp(unit * kFullScale, -kFullScale, kFullScale - 1)));
}

/// The memory of one band-pass filter.
class BandHistory {
 public:
  double Filter(const EqBandFilter& filter, double x) {
    const double y = filter.alpha * (x - x2_) + filter.gamma * y1_ - filter.beta * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

  /// In silence the output decays into denormal numbers, which are very slow. This ends it long before.
  void ForgetInaudible() {
    constexpr double kInaudible = 1e-30;
    if (!(std::abs(y1_) + std::abs(y2_) > kInaudible)) y1_ = y2_ = 0;
  }

 private:
  double x1_ = 0;
  double x2_ = 0;
  double y1_ = 0;
  double y2_ = 0;
};

class CIIREq final : public EffectBase<IEqualizer> {
 public:
  CIIREq() { band_factors_.fill(BandFactor(0)); }

  int Process(int16_t* samples, int count, int sample_rate_hz, int channels, int bits_per_sample) override;
  void Reset() override { history_ = {}; }
  bool IsCreated() override { return IsEnabled(); }
  void SetBandGain(int band, float gain_db) override;

 private:
  struct ChannelHistory {
    std::array<BandHistory, kBands> first_pass;
    std::array<BandHistory, kBands> second_pass;
  };

  float Equalize(float sample, ChannelHistory& history) const;

  std::array<ChannelHistory, kMaxChannels> history_{};
  std::array<float, kBands> band_factors_{};
  float preamp_ = PreampFactor(kInitialPreampDb);
  // Asking here computes the tables on the client's thread, and not in the first block.
  const EqBandTable* table_ = &ChooseEqBandTable(0, kBands, /*variant=*/false);
  bool active_ = false;
};

void CIIREq::SetBandGain(int band, float gain_db) {
  if (band < 0) {
    preamp_ = PreampFactor(gain_db);
  } else if (band < kBands) {
    band_factors_[band] = BandFactor(gain_db);
  }
  active_ = std::ranges::any_of(band_factors_, [](float factor) { return std::abs(factor) > kNegligibleFactor; });
}

int CIIREq::Process(int16_t* samples, int count, int sample_rate_hz, int channels, int /*bits_per_sample*/) {
  if (!IsEnabled() || !active_ || samples == nullptr || channels > kMaxChannels) return 0;
  table_ = &ChooseEqBandTable(sample_rate_hz, kBands, /*variant=*/false);
  for (int frame = 0; frame < count; ++frame) {
    for (int channel = 0; channel < channels; ++channel, ++samples) {
      *samples = ToSample(Equalize(static_cast<float>(*samples) / kFullScale, history_[channel]));
    }
  }
  for (int channel = 0; channel < channels; ++channel) {
    for (BandHistory& band : history_[channel].first_pass) band.ForgetInaudible();
    for (BandHistory& band : history_[channel].second_pass) band.ForgetInaudible();
  }
  return 0;
}

/// The bands run side by side on the input, then one after the other on their own sum, which makes them steeper.
float CIIREq::Equalize(float sample, ChannelHistory& history) const {
  const double input = 2.0 * preamp_ * sample;
  double sum = 0;
  for (int band = 0; band < kBands; ++band) {
    sum += band_factors_[band] * history.first_pass[band].Filter(table_->filters[band], input);
  }
  for (int band = 0; band < kBands; ++band) {
    sum += band_factors_[band] * history.second_pass[band].Filter(table_->filters[band], sum);
  }
  return static_cast<float>(std::clamp(input / 4 + sum, -1.0, 1.0));
}

}  // namespace

IEqualizer* CreateEqualizer() { return new (std::nothrow) CIIREq; }

}  // namespace varadid
