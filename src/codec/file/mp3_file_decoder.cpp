/*
 * Indexes an MP3 file frame by frame and decodes single frames from that index. ReadStream starts
 * the library, skips a leading tag, looks for a first frame that a second one confirms, and then
 * walks from header to header to fill frames_. The end time of the last entry becomes the
 * duration, and FrameAt searches the same end times.
 */
#include "codec/file/mp3_file_decoder.h"

#include <algorithm>
#include <cstring>

#include "codec/codec_base.h"
#include "codec/file/mpeg_frame_header.h"
#include "signal/fixed_point.h"
#include "system/log.h"

namespace varadid {
namespace {

// A gap of up to 34580 bytes counts as one damaged stretch; a search for the next header tries at
// most 1729000 offsets.
constexpr int64_t kMaxGapBytes = InputFile::kWindowBytes;
constexpr int64_t kMaxSyncSearchBytes = 50 * kMaxGapBytes;
constexpr int kMaxDamagedStretches = 20;

/// Encoders put their notes in a first frame without audio, whose side information is empty.
bool IsInfoFrame(InputFile::Bytes frame) {
  // The caller passes at least one whole frame, and the shortest length the parser yields is 24
  // bytes, so these ten exist.
  constexpr size_t kEmptyBytes = 6;
  return std::ranges::all_of(frame.subspan(kMpegHeaderBytes, kEmptyBytes), [](uint8_t byte) { return byte == 0; });
}

}  // namespace

bool MP3DecoderImpl::ReadStream() {
  constexpr int32_t kCheckCrc = 1;
  constexpr int32_t kFlatEqualizer = 0;
  io_ = {};
  // Only the input buffer is the library's; DecodeFrame points the output at pcm_ for each frame.
  if (stream_.Start(&io_, /*allocate_input=*/true, /*allocate_output=*/false, kCheckCrc, kFlatEqualizer) != 0) {
    AudioLog("MP3DecoderImpl: Init Failed.");
    return false;
  }
  const std::optional<int64_t> start = FindFirstFrame(SkipId3v2Tag());
  if (!start || !IndexFrames(*start) || frames_.empty()) {
    AudioLog("MP3DecoderImpl: Get Decoder Info Failed.");
    return false;
  }
  info_.total_ms = frames_.back().end_ms;
  return true;
}

int64_t MP3DecoderImpl::SkipId3v2Tag() {
  constexpr size_t kTagHeaderBytes = 10;
  constexpr size_t kSizeBytes = 4;
  const InputFile::Bytes header = file_.Read(0, kTagHeaderBytes);
  if (header.size() < kTagHeaderBytes || std::memcmp(header.data(), "ID3", 3) != 0) return 0;
  int64_t size = 0;
  // Each size byte carries seven bits: 0, 0, 2, 1 gives 2 * 128 + 1 = 257, and a tag end of 267
  // with the header.
  for (const uint8_t seven_bits : header.last(kSizeBytes)) size = size << 7 | (seven_bits & 0x7F);
  const int64_t tag_end = size + int64_t{kTagHeaderBytes};
  // A tag that claims more than the file holds is disregarded, and the search begins at offset 0.
  return file_.Reaches(tag_end) ? tag_end : 0;
}

std::optional<int64_t> MP3DecoderImpl::FindSync(int64_t from) {
  for (int64_t offset = from; offset < from + kMaxSyncSearchBytes; ++offset) {
    const InputFile::Bytes header = file_.Read(offset, kMpegHeaderBytes);
    if (header.size() < kMpegHeaderBytes) break;
    if (ParseMpegFrameHeader(header)) return offset;
  }
  return std::nullopt;
}

std::optional<int64_t> MP3DecoderImpl::FindFirstFrame(int64_t from) {
  const std::optional<int64_t> sync = FindSync(from);
  if (!sync) return std::nullopt;
  int64_t offset = *sync;
  // The span stays valid through the loop because nothing in it calls file_.Read again.
  for (auto rest = file_.Read(offset, InputFile::kWindowBytes); !rest.empty(); rest = rest.subspan(1), ++offset) {
    const std::optional<MpegFrameHeader> header = ParseMpegFrameHeader(rest);
    // Audio data can look like a header by chance, so one counts only if another follows exactly
    // where its frame ends.
    if (!header || header->length > rest.size() || !ParseMpegFrameHeader(rest.subspan(header->length))) continue;
    info_.sample_rate_hz = header->sample_rate_hz;
    info_.channels = header->channels;
    return IsInfoFrame(rest) ? offset + header->length : offset;
  }
  return std::nullopt;
}

/// False for a file that is too badly damaged.
bool MP3DecoderImpl::IndexFrames(int64_t from) {
  int64_t end_ms = 0;
  int damaged_stretches = 0;
  for (int64_t offset = from;;) {
    if (const auto header = ParseMpegFrameHeader(file_.Read(offset, kMpegHeaderBytes))) {
      end_ms += header->duration_ms;
      frames_.push_back({offset, header->length, vozerididozirar::Saturate32(end_ms)});
      offset += header->length;
      continue;
    }
    // The end of the file comes this way too: FindSync then finds nothing, and the index is
    // complete.
    offset += kMpegHeaderBytes;
    const std::optional<int64_t> next = FindSync(offset);
    if (!next) return true;
    // Twenty stretches are tolerated; the twenty-first fails the file.
    if (*next - offset > kMaxGapBytes || ++damaged_stretches > kMaxDamagedStretches) return false;
    offset = *next;
  }
}

/// The library gets each frame on its own. The remains of a bad one would only hide the good ones behind them.
bool MP3DecoderImpl::DecodeFrame(InputFile::Bytes frame, std::string& pcm) {
  io_.inputLength = std::min(static_cast<int32_t>(frame.size()), io_.inputCapacity);
  std::copy_n(frame.begin(), io_.inputLength, io_.inputBuffer);
  io_.inputUsed = 0;
  io_.outputBuffer = pcm_.data();
  // Holds the capacity going in and the number of decoded samples coming out, so it is set anew
  // for each frame.
  io_.outputSamples = static_cast<int32_t>(pcm_.size());
  if (stream_.DecodeFrame(&io_) == Mp3StreamDecoder::kFrameDecoded) {
    AppendPcm(std::span(pcm_).first(io_.outputSamples), pcm);
  }
  return true;
}

size_t MP3DecoderImpl::FrameAt(int position_ms) const {
  // Finds the first frame that ends at or after the position: with ends 26, 52 and 78, position 52
  // gives 1, 53 gives 2, and 79 gives 3, one past the last.
  return std::ranges::lower_bound(frames_, position_ms, {}, &Frame::end_ms) - frames_.begin();
}

}  // namespace varadid
