#include "core/streams/speed_changer.h"

#include <algorithm>
#include <cmath>

namespace varadid {

void SpeedChanger::Start(double speed) {
  if (Accepts(speed) && speed_.exchange(speed) != speed) active_ = true;
}

void SpeedChanger::Stop() {
  if (active_.exchange(false)) speed_ = 1;
}

bool SpeedChanger::Prepare(PcmFormat format) {
  if (format.rate_hz < kMinAcceleratedRateHz || format.rate_hz > kMaxAcceleratedRateHz) return false;
  if ((!accelerator_ || format != format_) && !Restart(format)) return false;
  if (const double speed = speed_; speed != applied_speed_) ApplySpeed(speed);
  return true;
}

bool SpeedChanger::Restart(PcmFormat format) {
  accelerator_.reset(CreateCAudioAccelerate());
  if (!accelerator_ || !accelerator_->IsCreated()) {
    accelerator_.reset();
    return false;
  }
  accelerator_->SetFormat(format.rate_hz, format.channels, 16);
  accelerator_->SetEnable(true);
  format_ = format;
  applied_speed_ = 0;
  ready_.emplace(format.rate_hz * format.FrameBytes());  // One second.
  return true;
}

void SpeedChanger::ApplySpeed(double speed) {
  applied_speed_ = speed;
  accelerator_->SetSpeedRate(speed);
  piece_samples_ = std::max(accelerator_->GetOutputBytes() / 2, format_.channels);
  // A slowed piece grows in place. One more, in case the accelerator's own quotient rounds the other way.
  const auto growth = static_cast<size_t>(std::ceil(1 / speed)) + 1;
  work_.resize(growth * piece_samples_);
}

bool SpeedChanger::WantsPiece() const { return ready_->Readable() <= 2u * format_.BlockBytes(); }

void SpeedChanger::StretchPiece() {
  const int samples = accelerator_->Process(work_.data(), piece_samples_, format_.rate_hz, format_.channels, 16);
  ready_->Write(work_.data(), samples * 2);
}

bool SpeedChanger::TakeBlock(int16_t* block) { return ready_->ReadIfAvailable(block, format_.BlockBytes()); }

}  // namespace varadid
