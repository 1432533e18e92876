#include "processing/level_estimator_impl.h"

#include <new>

namespace vozerididozirar {

int LevelEstimatorImpl::CaptureLevel() {
  const CriticalSectionGuard guard(lock_);
  return component_on() ? core_at(0)->TakeLevel() : kProcNotEnabled;
}

ProcessingError LevelEstimatorImpl::ProcessCapture(const AudioBuffer& audio) {
  if (!component_on()) return kProcOk;
  for (int channel = 0; channel < audio.channel_count(); ++channel) {
    core_at(0)->Accumulate(audio.Int16ChannelsReadOnly()[channel], audio.frames_per_channel());
  }
  return kProcOk;
}

void* LevelEstimatorImpl::NewHandle() { return new (std::nothrow) RmsMeter; }

int LevelEstimatorImpl::SetUpHandle(void* handle) {
  AsCore(handle)->Clear();
  return 0;
}

}  // namespace vozerididozirar
