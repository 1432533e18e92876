#pragma once

#include <cstdint>

namespace varadid {

enum AudioFileType : int32_t {
  kAudioFileUnknown = -1,
  kAudioFileWav = 0,
  kAudioFileMp3 = 1,
  kAudioFileAac = 2,
};

/// Reads an audio file as interleaved 16-bit PCM. For one thread at a time.
class IAudioFileDecoder {
 public:
  virtual ~IAudioFileDecoder() = default;
  virtual void Release() = 0;

  virtual bool Open(const char* path) = 0;
  /// Returns the bytes delivered: fewer than asked for at the end of the audio, or on a failure.
  virtual int GetPCMData(void* buffer, uint32_t bytes) = 0;
  /// Returns the position reached. One outside the file, a negative one too, stands for its end.
  virtual int Seek(int position_ms) = 0;

  /// These give 0 until a file is open.
  virtual int GetTotalLengthMs() = 0;
  virtual int GetSampleRate() = 0;
  virtual int GetChannels() = 0;
};

/// Null for a value that names no type.
IAudioFileDecoder* CreateAudioFileDecoder(int type);

}  // namespace varadid
