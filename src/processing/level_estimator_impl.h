#pragma once

#include "processing/audio_buffer.h"
#include "processing/processing_component.h"
#include "signal/rms_meter.h"

namespace vozerididozirar {

/// One meter over all channels of the finished capture.
class LevelEstimatorImpl final : public Stage<LevelEstimator, RmsMeter> {
 public:
  using Stage::Stage;

  int CaptureLevel() override;

  ProcessingError ProcessCapture(const AudioBuffer& audio);

 private:
  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  void FreeHandle(void* handle) override { delete AsCore(handle); }
  int RequiredHandleCount() const override { return 1; }
};

}  // namespace vozerididozirar
