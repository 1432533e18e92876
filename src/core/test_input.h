#pragma once

#include "core/shared_slot.h"
#include "signal/audio_frame.h"
#include "system/file.h"

namespace varadid {

/// A looping file of raw PCM that takes the place of a device's audio. Any thread may call.
class TestInput {
 public:
  /// Closes the file before. A file that cannot be opened leaves the input off.
  void Open(const char* path);
  void Close() { file_.Clear(); }

  /// Reads the next block over the frame's samples; does nothing while the input is off.
  void Overwrite(vozerididozirar::AudioFrame& frame);

 private:
  SharedSlot<vozerididozirar::ScopedFile> file_;
};

}  // namespace varadid
