#pragma once

namespace varadid {

/// The rates at which the voice effects' delay lines and filters make sense.
constexpr bool IsEffectRate(int sample_rate_hz) { return sample_rate_hz >= 1000 && sample_rate_hz <= 384000; }

/// What every effect does alike. `Interface` derives from IDSP.
template <typename Interface>
class EffectBase : public Interface {
 public:
  void Destroy() final { delete this; }
  bool IsEnabled() final { return enabled_; }
  void SetEnable(bool enable) final { enabled_ = enable; }

 private:
  bool enabled_ = false;
};

}  // namespace varadid
