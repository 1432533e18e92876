#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/file/audio_file_decoder.h"
#include "codec/file/input_file.h"

namespace varadid {

/// What all file decoders have: the file, and what Open found out about it.
class FileDecoderBase : public IAudioFileDecoder {
 public:
  void Release() final { delete this; }
  int GetTotalLengthMs() final { return info_.total_ms; }
  int GetSampleRate() final { return info_.sample_rate_hz; }
  int GetChannels() final { return info_.channels; }

 protected:
  struct Info {
    int sample_rate_hz = 0;
    int channels = 0;
    int total_ms = 0;
  };

  bool IsOutsideFile(int position_ms) const { return position_ms < 0 || position_ms > info_.total_ms; }

  InputFile file_;
  Info info_;
};

/// A decoder for files made of compressed frames. Open lists them all, and playback decodes them as they are needed.
class FramedFileDecoder : public FileDecoderBase {
 public:
  bool Open(const char* path) final;
  int GetPCMData(void* buffer, uint32_t bytes) final;
  int Seek(int position_ms) final;

 protected:
  struct Frame {
    int64_t offset;   ///< Of its header.
    uint32_t length;  ///< With the header.
    int32_t end_ms;   ///< For formats whose frames differ in duration.
  };

  /// `name` begins the log lines.
  explicit FramedFileDecoder(const char* name) : name_(name) {}

  /// Sets the codec up and fills `frames_` and `info_`. Logs why it fails.
  virtual bool ReadStream() = 0;
  /// Appends the frame's samples, if it has any. False ends the current request with nothing.
  virtual bool DecodeFrame(InputFile::Bytes frame, std::string& pcm) = 0;
  /// The index of the frame that plays at a position within the file.
  virtual size_t FrameAt(int position_ms) const = 0;

  std::vector<Frame> frames_;

 private:
  void Clear();

  const char* const name_;
  size_t frame_index_ = 0;  // The next one to decode.
  std::string buffered_;    // Decoded, and not yet delivered.
};

}  // namespace varadid
