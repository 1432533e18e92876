#include "codec/ogg_opus_decoder.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "system/log.h"

namespace varadid {
namespace {

constexpr size_t kMaxUnreadBytes = size_t{128} * 1024;  // Two pages of the largest size.
constexpr size_t kPageHeaderBytes = 27;                 // Its last byte counts the segment lengths that follow.

bool CouldBeginPage(std::span<const uint8_t> bytes) {
  constexpr std::array<uint8_t, 4> kCapturePattern = {'O', 'g', 'g', 'S'};
  const size_t known = std::min(bytes.size(), kCapturePattern.size());
  return std::ranges::equal(bytes.first(known), std::span(kCapturePattern).first(known));
}

/// Lets libogg's accessors read the fixed header at the start of `bytes`.
ogg_page ViewPageHeader(std::span<const uint8_t> bytes) {
  ogg_page page{};
  page.header = const_cast<uint8_t*>(bytes.data());
  return page;
}

bool BeginsStream(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPageHeaderBytes) return false;
  const ogg_page page = ViewPageHeader(bytes);
  return ogg_page_bos(&page) != 0;
}

/// The length of the page at the start of `bytes`; 0 while it is incomplete.
size_t WholePageBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPageHeaderBytes) return 0;
  const size_t segments = bytes[kPageHeaderBytes - 1];
  if (bytes.size() < kPageHeaderBytes + segments) return 0;
  const std::span lengths = bytes.subspan(kPageHeaderBytes, segments);
  const size_t page_bytes = std::accumulate(lengths.begin(), lengths.end(), kPageHeaderBytes + segments);
  return page_bytes <= bytes.size() ? page_bytes : 0;
}

/// Whether `bytes` are the beginning of a stream that has not reached the end of its first audio page. The reader
/// cannot be opened on less, and cannot be told to wait.
bool AwaitsFirstAudioPage(std::span<const uint8_t> bytes) {
  if (bytes.empty() || (bytes.size() >= kPageHeaderBytes && !BeginsStream(bytes))) return false;
  while (CouldBeginPage(bytes)) {
    const size_t page_bytes = WholePageBytes(bytes);
    if (page_bytes == 0) return true;
    const ogg_page page = ViewPageHeader(bytes);
    if (ogg_page_granulepos(&page) > 0) return false;
    bytes = bytes.subspan(page_bytes);
  }
  return false;
}

int16_t RoundToSample(float value) {
  const float scaled = value * 32768.0F;
  const float limited = scaled < 32767.0F ? std::max(scaled, -32768.0F) : 32767.0F;  // NaN too ends up in range.
  return static_cast<int16_t>(std::floor(limited + 0.5F));
}

}  // namespace

COggOpusDecoder::COggOpusDecoder() { AudioLog("COggOpusDecoder Construct"); }

void COggOpusDecoder::Release() {
  AudioLog("COggOpusDecoder Deconstruct");
  DecoderBase::Release();
}

void COggOpusDecoder::Uninit() {
  reader_.reset();
  unread_.clear();
  frame_samples_ = 0;
}

bool COggOpusDecoder::Decode(const uint8_t* in, int in_len, void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len,
                         [&](std::string& pcm) { return DecodePiece(in, in_len, "created", pcm); });
}

bool COggOpusDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  out.clear();
  return DecodePiece(in, in_len, "created success", out);
}

bool COggOpusDecoder::DecodeLossToString(std::string& out) {
  if (!reader_) return false;
  const auto samples = static_cast<size_t>(frame_samples_) * static_cast<size_t>(head().channel_count);
  out.assign(std::min(samples, kMaxSamples) * kBytesPerSample, '\0');
  return true;
}

CodecParameter COggOpusDecoder::GetParameter() {
  CodecParameter parameter{};
  if (!reader_) return parameter;
  parameter.channels = head().channel_count;
  parameter.sampleRate = static_cast<int32_t>(head().input_sample_rate);
  parameter.bitsPerSample = 16;
  parameter.frameSamples = frame_samples_;
  UpdateFrameMs(parameter);
  return parameter;
}

bool COggOpusDecoder::DecodePiece(const uint8_t* in, int in_len, const char* opened, std::string& out) {
  if (in == nullptr || (in_len == 0 && reader_)) return DecodeLossToString(out);
  if (in_len < 0) return false;
  const std::span piece(in, static_cast<size_t>(in_len));
  if (!reader_) return BeginStream(piece, opened, out);

  const bool taken = Enqueue(piece);
  AppendPacket(ReadPacketPastHoles(), out);  // Also after a refusal: only reading makes room.
  return taken;
}

bool COggOpusDecoder::Enqueue(std::span<const uint8_t> piece) {
  if (piece.size() > kMaxUnreadBytes - unread_.size()) return false;
  unread_.insert(unread_.end(), piece.begin(), piece.end());
  return true;
}

bool COggOpusDecoder::BeginStream(std::span<const uint8_t> piece, const char* opened, std::string& out) {
  if (CouldBeginPage(piece) && BeginsStream(piece)) {
    AudioLog("COggOpusDecoder recv frist page!");
    unread_.clear();  // Headers still waiting for their audio belong to a stream that the sender has given up.
  }
  if (Enqueue(piece)) {
    if (AwaitsFirstAudioPage(unread_)) return true;
    const OpusFileCallbacks unseekable = {OnRead, nullptr, nullptr, nullptr};
    reader_.reset(op_open_callbacks(this, &unseekable, nullptr, 0, nullptr));
  }
  if (!reader_) {
    AudioLog("COggOpusDecoder created failed!");
    unread_.clear();
    return false;
  }

  const int samples = ReadPacket();
  AudioLog("COggOpusDecoder %s! SampleRate:%d,Channels:%d,frameSize:%d", opened,
           static_cast<int>(head().input_sample_rate), head().channel_count, samples);
  AppendPacket(samples, out);
  return true;
}

// When nothing is unread the reader takes it for the end of the stream, but asks again at the next read.
int COggOpusDecoder::OnRead(void* self, unsigned char* buffer, int room) {
  std::vector<uint8_t>& unread = static_cast<COggOpusDecoder*>(self)->unread_;
  const int count = std::min(room, static_cast<int>(unread.size()));
  std::copy_n(unread.begin(), count, buffer);
  unread.erase(unread.begin(), unread.begin() + count);
  return count;
}

// The reader keeps what does not fit, which only happens with more than two channels.
int COggOpusDecoder::ReadPacket() { return op_read_float(reader_.get(), decoded_.data(), kMaxSamples, nullptr); }

int COggOpusDecoder::ReadPacketPastHoles() {
  int samples = ReadPacket();
  if (samples >= 0) return samples;
  AudioLog("Warning: Hole in data.read: %d", samples);
  samples = ReadPacket();
  if (samples >= 0) return samples;
  AudioLog("Warning: Hole in data.read again: %d", samples);
  return ReadPacket();
}

void COggOpusDecoder::AppendPacket(int samples, std::string& out) {
  if (samples < 1) return;
  frame_samples_ = samples;  // Not the first packet's for good: the stream's pre-skip cuts that one short.
  const size_t count = static_cast<size_t>(samples) * static_cast<size_t>(head().channel_count);
  std::ranges::transform(std::span(decoded_).first(count), pcm_.begin(), RoundToSample);
  AppendPcm(std::span(pcm_).first(count), out);
}

int OggOpusLossSimulator::Decode(void* self, OpusMSDecoder* decoder, void* pcm, const ogg_packet* /*packet*/,
                                 int samples, int /*channels*/, int format, int /*link*/) {
  if (!static_cast<OggOpusLossSimulator*>(self)->DrawLoss()) return OP_DEC_USE_DEFAULT;
  const int concealed = format == OP_DEC_FORMAT_FLOAT
                            ? opus_multistream_decode_float(decoder, nullptr, 0, static_cast<float*>(pcm), samples, 0)
                            : opus_multistream_decode(decoder, nullptr, 0, static_cast<opus_int16*>(pcm), samples, 0);
  return std::min(concealed, 0);
}

bool OggOpusLossSimulator::DrawLoss() {
  constexpr uint32_t kLargestDraw = 32767;
  const auto draw = static_cast<float>(random_() % (kLargestDraw + 1));
  return 100.0F * draw / kLargestDraw < loss_percent_;
}

}  // namespace varadid
