#pragma once

#include <string>

#include "core/pcm_block.h"
#include "core/shared_slot.h"
#include "recording/aec_file_writer.h"

namespace varadid {

/// The debug recording of the signals around echo control. Any thread may call; while it is off, a write does nothing.
class DebugRecorder {
 public:
  /// Ends a running recording. The file names are appended to `folder` as it is.
  void Start(const std::string& folder);
  void Stop() { recording_.Clear(); }

  /// A block of another format, as the light paths have, is converted to that of its file.
  void WriteNearEnd(const PcmBlock& block);
  void WriteFarEnd(const PcmBlock& block);
  /// In kNearEndFormat.
  void WriteOutput(const PcmBlock& block);
  void WriteEvent(const char* text);

 private:
  struct Recording {
    explicit Recording(const std::string& folder);

    CAecFileWriter writer;
    CAudioConvertHolder near_end_converter;
    CAudioConvertHolder far_end_converter;
  };

  SharedSlot<Recording> recording_;
};

}  // namespace varadid
