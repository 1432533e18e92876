#pragma once

#include "processing/audio_buffer.h"
#include "processing/processing_component.h"

namespace vozerididozirar {

class HighPassSection;

/// A second-order high-pass near 100 Hz on the lowest band of every capture channel.
class HighPassFilterImpl final : public Stage<HighPassFilter, HighPassSection> {
 public:
  using Stage::Stage;

  ProcessingError ProcessCapture(AudioBuffer& audio);

 private:
  void* NewHandle() override;
  int SetUpHandle(void* handle) override;
  void FreeHandle(void* handle) override;
};

}  // namespace vozerididozirar
