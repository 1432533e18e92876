#include "codec/speech_codecs.h"

#include <algorithm>
#include <array>
#include <new>

#include "codec/silence_frame.h"

namespace varadid {
namespace {

constexpr int kPacketMs = 20;
constexpr int kPacketBudgetBytes = 1000;

constinit SharedSilenceFrame silence_frame;

std::unique_ptr<std::byte[]> AllocateState(int (*query_size)(int32_t*)) {
  int32_t bytes = 0;
  if (query_size(&bytes) != kSpeechOk) return nullptr;
  return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[bytes]);
}

}  // namespace

bool CSpeechDecoder::Init() {
  state_ = AllocateState(SpeechCodec_GetDecoderSize);
  if (!state_ || SpeechCodec_InitDecoder(state_.get()) != kSpeechOk) return false;
  control_ = {};
  control_.apiSampleRate = parameters_.sampleRate;
  return true;
}

bool CSpeechDecoder::Decode(const uint8_t* in, int in_len, void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len, [&](std::string& pcm) {
    if (!DecodeToString(in, in_len, pcm)) return false;
    pcm.resize(control_.frameSamples * kBytesPerSample);
    return true;
  });
}

bool CSpeechDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  if (!state_ || in == nullptr || in_len <= 0) return false;
  const size_t size_before = out.size();
  do {
    if (!AppendFrame(false, in, in_len, out)) {
      out.resize(size_before);
      return false;
    }
  } while (control_.moreInternalFrames);
  return true;
}

bool CSpeechDecoder::DecodeLossToString(std::string& out) {
  if (!state_) return false;
  out.clear();
  return AppendFrame(true, nullptr, 0, out);
}

bool CSpeechDecoder::AppendFrame(bool lost, const uint8_t* in, int in_len, std::string& out) {
  std::array<int16_t, kSpeechMaxOutputSamples> pcm;
  int samples = 0;
  if (SpeechCodec_Decode(state_.get(), &control_, lost, in, in_len, pcm.data(), &samples) != kSpeechOk) return false;
  AppendPcm(std::span(pcm).first(samples), out);
  return true;
}

bool CSpeechEncoder::Init() {
  state_ = AllocateState(SpeechCodec_GetEncoderSize);
  if (!state_ || SpeechCodec_InitEncoder(state_.get(), &control_) != kSpeechOk) return false;
  control_ = {
      .apiSampleRate = parameters_.sampleRate,
      .maxInternalSampleRate = parameters_.sampleRate,
      .packetSamples = parameters_.sampleRate / 1000 * kPacketMs,
      .bitRate = parameters_.bitRate,
      .packetLossPercent = 0,
      .complexity = 1,
      .useInbandFec = 0,
      .useDtx = 0,
  };
  frame_bytes_ = control_.packetSamples * parameters_.bitsPerSample * parameters_.channels / 8;
  return true;
}

void CSpeechEncoder::Reset() {
  if (!WasInitialized()) {
    Init();
    return;
  }
  const SpeechEncoderControl kept = control_;
  parameters_.bitRate = kept.bitRate;
  Init();
  control_ = kept;
}

bool CSpeechEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  if (!state_) return false;
  out.clear();
  if (!IsReadable(in, in_bytes) || in_bytes > frame_bytes_) return false;

  std::array<int16_t, kSpeechMaxOutputSamples> pcm{};
  std::copy_n(in, in_bytes / kBytesPerSample, pcm.begin());
  std::array<uint8_t, kPacketBudgetBytes> packet;
  int bytes = kPacketBudgetBytes;
  if (SpeechCodec_Encode(state_.get(), &control_, pcm.data(), control_.packetSamples, packet.data(), &bytes) !=
      kSpeechOk) {
    return false;
  }
  out.append(reinterpret_cast<const char*>(packet.data()), bytes);
  return true;
}

bool CSpeechEncoder::GetSilenceFrameToString(std::string& out) { return state_ && silence_frame.Get(*this, out); }

void CSpeechEncoder::SetEncBitRate(int bits_per_second) {
  if (WasInitialized()) control_.bitRate = bits_per_second;
}

void CSpeechEncoder::SetComplexity(int complexity) { control_.complexity = std::clamp(complexity, 0, 2); }

}  // namespace varadid
