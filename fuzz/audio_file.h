#pragma once

#include <memory>

#include "codec/file/audio_file_decoder.h"
#include "support/file_decoders.h"
#include "support/files.h"

namespace fuzz {

/// Plays the bytes as a file, from its start and from its middle.
inline int PlayFile(varadid::AudioFileType type, const uint8_t* data, size_t size) {
  static const test::TempDir folder;
  test::WriteFile(folder.File("audio"), {reinterpret_cast<const char*>(data), size});
  const std::unique_ptr<varadid::IAudioFileDecoder> decoder(varadid::CreateAudioFileDecoder(type));
  if (!decoder->Open(folder.File("audio").c_str())) return 0;
  test::ReadToEnd(*decoder);
  decoder->Seek(decoder->GetTotalLengthMs() / 2);
  test::ReadToEnd(*decoder);
  return 0;
}

}  // namespace fuzz
