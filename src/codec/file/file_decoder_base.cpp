#include "codec/file/file_decoder_base.h"

#include "system/log.h"

namespace varadid {

bool FramedFileDecoder::Open(const char* path) {
  if (path == nullptr) {
    AudioLog("%s: Open Failed, file name is null", name_);
    return false;
  }
  Clear();
  if (!file_.Open(path)) {
    AudioLog("%s: file Open Failed.", name_);
    return false;
  }
  if (!ReadStream()) {
    Clear();
    return false;
  }
  AudioLog("%s: Fs = %d, channel = %d, frameTime = %d", name_, info_.sample_rate_hz, info_.channels, info_.total_ms);
  return true;
}

void FramedFileDecoder::Clear() {
  info_ = {};
  frames_.clear();
  frame_index_ = 0;
  buffered_.clear();
}

int FramedFileDecoder::GetPCMData(void* buffer, uint32_t bytes) {
  while (buffered_.size() < bytes && frame_index_ < frames_.size()) {
    const Frame& frame = frames_[frame_index_++];
    if (!DecodeFrame(file_.Read(frame.offset, frame.length), buffered_)) return 0;
  }
  const size_t delivered = buffered_.copy(static_cast<char*>(buffer), bytes);
  buffered_.erase(0, delivered);
  return static_cast<int>(delivered);
}

int FramedFileDecoder::Seek(int position_ms) {
  buffered_.clear();
  if (frames_.empty() || IsOutsideFile(position_ms)) {
    frame_index_ = frames_.size();
    return info_.total_ms;
  }
  frame_index_ = FrameAt(position_ms);
  return position_ms;
}

}  // namespace varadid
