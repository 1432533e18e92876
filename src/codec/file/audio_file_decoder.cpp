#include "codec/file/audio_file_decoder.h"

#include <new>

#include "codec/file/aac_file_decoder.h"
#include "codec/file/mp3_file_decoder.h"
#include "codec/file/wav_file_decoder.h"

namespace varadid {

IAudioFileDecoder* CreateAudioFileDecoder(int type) {
  switch (type) {
    case kAudioFileWav:
      return new (std::nothrow) WavDecoderImpl;
    case kAudioFileMp3:
      return new (std::nothrow) MP3DecoderImpl;
    case kAudioFileAac:
      return new (std::nothrow) AACDecoderImpl;
    default:
      return nullptr;
  }
}

}  // namespace varadid
