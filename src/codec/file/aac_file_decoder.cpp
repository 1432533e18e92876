#include "codec/file/aac_file_decoder.h"

#include <utility>

#include "codec/adts_header.h"
#include "signal/fixed_point.h"
#include "system/log.h"

namespace varadid {
namespace {

/// The length, header included, of the frame that begins with `header`; 0 when none does.
uint32_t AdtsFrameLength(InputFile::Bytes header) {
  if (header[0] != 0xFF || header[1] < 0xF0) return 0;
  const uint32_t length = (header[3] & 3U) << 11 | header[4] << 3 | header[5] >> 5;
  return length < kAdtsHeaderBytes ? 0 : length;
}

}  // namespace

bool AACDecoderImpl::ReadStream() {
  IndexFrames();
  const bool started = StartDecoder();
  AudioLog("AACDecoderImpl: AAC Decoder Create.");
  // Playback gets a decoder of its own, or the trial would ring on into the first frames.
  if (!started || !TryDecodeFirstFrame() || !StartDecoder()) {
    AudioLog("AACDecoderImpl: Get Decoder Info Failed.");
    return false;
  }
  const int64_t samples = frame_size_ * static_cast<int64_t>(frames_.size());
  info_.total_ms = vozerididozirar::Saturate32(samples * 1000 / info_.sample_rate_hz);
  return true;
}

void AACDecoderImpl::IndexFrames() {
  for (int64_t offset = 0;;) {
    const InputFile::Bytes header = file_.Read(offset, kAdtsHeaderBytes);
    if (header.size() < kAdtsHeaderBytes) return;
    const uint32_t length = AdtsFrameLength(header);
    if (length == 0) {
      ++offset;
      continue;
    }
    if (file_.Read(offset, length).size() < length) return;
    frames_.push_back({offset, length, 0});
    offset += length;
  }
}

bool AACDecoderImpl::StartDecoder() {
  decoder_.reset(aacDecoder_Open(TT_MP4_ADTS, 1));
  return decoder_ != nullptr;
}

/// Only decoding tells the format: the header knows nothing of SBR and parametric stereo.
bool AACDecoderImpl::TryDecodeFirstFrame() {
  if (frames_.empty() || !Decode(file_.Read(frames_[0].offset, frames_[0].length), "TryDecodeFirstFrame")) return false;
  const CStreamInfo& stream = *aacDecoder_GetStreamInfo(decoder_.get());
  info_.sample_rate_hz = stream.sampleRate;
  info_.channels = stream.numChannels;
  frame_size_ = stream.frameSize;
  return info_.sample_rate_hz > 0 && info_.channels > 0 && frame_size_ > 0 &&
         std::cmp_less_equal(frame_size_ * info_.channels, pcm_.size());
}

bool AACDecoderImpl::DecodeFrame(InputFile::Bytes frame, std::string& pcm) {
  if (!Decode(frame, "GetPCMData")) return false;
  AppendPcm(std::span(pcm_).first(static_cast<size_t>(frame_size_) * info_.channels), pcm);
  return true;
}

bool AACDecoderImpl::Decode(InputFile::Bytes frame, const char* caller) {
  auto* input = const_cast<UCHAR*>(frame.data());  // The library only reads it.
  const auto size = static_cast<UINT>(frame.size());
  UINT remaining = size;
  if (aacDecoder_Fill(decoder_.get(), &input, &size, &remaining) != AAC_DEC_OK) {
    AudioLog("AACDecoderImpl: AAC Fill Data Failed when %s", caller);
    return false;
  }
  if (aacDecoder_DecodeFrame(decoder_.get(), pcm_.data(), static_cast<INT>(pcm_.size()), 0) != AAC_DEC_OK) {
    AudioLog("AACDecoderImpl: AAC Decode Data Failed when %s", caller);
    return false;
  }
  return true;
}

size_t AACDecoderImpl::FrameAt(int position_ms) const {
  return static_cast<size_t>(int64_t{position_ms} * info_.sample_rate_hz / 1000 / frame_size_);
}

}  // namespace varadid
