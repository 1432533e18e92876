#include "codec/aac_codec.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "codec/silence_frame.h"

namespace varadid {
namespace {

static_assert(std::is_same_v<INT_PCM, int16_t>, "the AAC library must be built for 16-bit samples");

struct AacProfile {
  AudioCodecType type;
  AUDIO_OBJECT_TYPE object_type;
  TRANSPORT_TYPE transport;
  int concealed_samples;  // A frame, both channels counted.
  int min_bit_rate;
  int max_bit_rate;
};

const AacProfile& ProfileOf(AacMode mode) {
  static constexpr AacProfile kProfiles[] = {
      {kAudioCodecAacLc, AOT_AAC_LC, TT_MP4_ADTS, 2048, 98304, 524288},
      {kAudioCodecHeAac, AOT_PS, TT_MP4_ADTS, 4096, 16384, 131072},
      {kAudioCodecAacEld, AOT_ER_AAC_ELD, TT_MP4_RAW, 2048, 16384, 589824},
  };
  return kProfiles[static_cast<size_t>(mode)];
}

/// Raw access units carry no configuration, so both ends assume this AudioSpecificConfig: AAC-ELD, stereo, 512 samples
/// a frame at 22050 Hz, doubled to 44100 Hz by SBR.
bool ConfigureLowDelay(HANDLE_AACDECODER decoder) {
  std::array<UCHAR, 64> config = {0xF8, 0xEE, 0x41, 0xAA, 0xE0};
  UCHAR* layer = config.data();
  const UINT length = config.size();
  return aacDecoder_ConfigRaw(decoder, &layer, &length) == AAC_DEC_OK;
}

bool ApplySettings(HANDLE_AACENCODER encoder, AacMode mode, const CodecParameter& parameter) {
  constexpr int kWavChannelOrder = 1;
  constexpr int kDualRateSbr = 2;
  const auto set = [&](AACENC_PARAM name, int value) {
    return aacEncoder_SetParam(encoder, name, static_cast<UINT>(value)) == AACENC_OK;
  };
  // Left to itself the library drops SBR at high bit rates, and the peer's fixed configuration no longer fits.
  const auto insist_on_sbr = [&] { return set(AACENC_SBR_MODE, 1) && set(AACENC_SBR_RATIO, kDualRateSbr); };
  const auto set_rate = [&] {
    return parameter.bitRateMode == 0 ? set(AACENC_BITRATE, parameter.bitRate)
                                      : set(AACENC_BITRATEMODE, parameter.bitRateMode);
  };
  const AacProfile& profile = ProfileOf(mode);
  const int channel_mode = parameter.channels;  // The library's modes for 1 to 6 channels have those numbers.
  return set(AACENC_AOT, profile.object_type) && (mode != AacMode::kLowDelay || insist_on_sbr()) &&
         set(AACENC_SAMPLERATE, parameter.sampleRate) && set(AACENC_CHANNELMODE, channel_mode) &&
         set(AACENC_CHANNELORDER, kWavChannelOrder) && set_rate() && set(AACENC_TRANSMUX, profile.transport) &&
         set(AACENC_AFTERBURNER, 1) && aacEncEncode(encoder, nullptr, nullptr, nullptr, nullptr) == AACENC_OK;
}

/// One buffer, in the form that the encoder takes.
struct EncoderBuffer {
  template <typename T>
  EncoderBuffer(AACENC_BufferIdentifier role, std::span<T> buffer)
      : data(buffer.data()), identifier(role), bytes(static_cast<INT>(buffer.size_bytes())), element_bytes(sizeof(T)) {}

  AACENC_BufDesc Describe() { return {1, &data, &identifier, &bytes, &element_bytes}; }

  void* data;
  INT identifier;
  INT bytes;
  INT element_bytes;
};

}  // namespace

CFdkAacDecoder::CFdkAacDecoder(AacMode mode) : mode_(mode), parameter_(GetCodecParameter(ProfileOf(mode).type)) {}

bool CFdkAacDecoder::Init() {
  decoder_.reset(aacDecoder_Open(ProfileOf(mode_).transport, 1));
  if (decoder_ && mode_ == AacMode::kLowDelay && !ConfigureLowDelay(decoder_.get())) decoder_.reset();
  return decoder_ != nullptr;
}

template <typename Step>
bool CFdkAacDecoder::Feed(const uint8_t* in, int in_len, Step decode) {
  if (!decoder_ || !IsReadable(in, in_len)) return false;
  auto* buffer = const_cast<UCHAR*>(in);  // The library only reads it.
  const auto size = static_cast<UINT>(in_len);
  bool stalled = false;
  for (UINT remaining = size; remaining > 0;) {
    const UINT before = remaining;
    if (aacDecoder_Fill(decoder_.get(), &buffer, &size, &remaining) != AAC_DEC_OK) return false;
    // A full library that decoding does not relieve would keep us here for ever.
    if (std::exchange(stalled, remaining == before) && stalled) return false;
    if (!decode()) return false;
  }
  return true;
}

bool CFdkAacDecoder::Decode(const uint8_t* in, int in_len, void* out, int* out_len) {
  return DeliverToBuffer(staging_, out, out_len, [&](std::string& pcm) {
    const bool decoded =
        Feed(in, in_len, [&] { return DecodeFrame(pcm) == AAC_DEC_OK && pcm.size() <= kMaxAacDecodedBytes; });
    if (!decoded) pcm.clear();
    return decoded;
  });
}

bool CFdkAacDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  out.clear();
  return Feed(in, in_len, [&] {
    AAC_DECODER_ERROR result = AAC_DEC_OK;
    while (result == AAC_DEC_OK) result = DecodeFrame(out);
    return result == AAC_DEC_NOT_ENOUGH_BITS;
  });
}

bool CFdkAacDecoder::DecodeLossToString(std::string& out) {
  out.clear();
  if (!decoder_) return false;
  const int room = ProfileOf(mode_).concealed_samples;
  if (aacDecoder_DecodeFrame(decoder_.get(), pcm_.data(), room, AACDEC_CONCEAL) != AAC_DEC_OK) return false;
  AppendFrame(parameter_.channels, out);
  return true;
}

AAC_DECODER_ERROR CFdkAacDecoder::DecodeFrame(std::string& out) {
  const AAC_DECODER_ERROR result =
      aacDecoder_DecodeFrame(decoder_.get(), pcm_.data(), static_cast<INT>(pcm_.size()), 0);
  if (result == AAC_DEC_OK) AppendFrame(aacDecoder_GetStreamInfo(decoder_.get())->numChannels == 2 ? 2 : 1, out);
  return result;
}

void CFdkAacDecoder::AppendFrame(int channels, std::string& out) const {
  const int samples = aacDecoder_GetStreamInfo(decoder_.get())->frameSize * channels;
  if (samples > 0) AppendPcm(std::span(pcm_).first(std::min(static_cast<size_t>(samples), pcm_.size())), out);
}

CFdkAacEncoder::CFdkAacEncoder(AacMode mode) : CFdkAacEncoder(mode, GetCodecParameter(ProfileOf(mode).type)) {}

bool CFdkAacEncoder::Init() {
  constexpr int kMaxChannels = 6;
  constexpr UINT kAllModules = 0;
  Uninit();
  if (parameter_.channels < 1 || parameter_.channels > kMaxChannels) return false;
  const auto channels = static_cast<UINT>(parameter_.channels);

  HANDLE_AACENCODER opened = nullptr;
  if (aacEncOpen(&opened, kAllModules, channels) != AACENC_OK) return false;
  decltype(encoder_) encoder(opened);
  AACENC_InfoStruct info{};
  if (!ApplySettings(opened, mode_, parameter_) || aacEncInfo(opened, &info) != AACENC_OK) return false;

  encoder_ = std::move(encoder);
  running_ = parameter_;
  frame_.resize(size_t{info.frameLength} * channels);
  return true;
}

void CFdkAacEncoder::Uninit() {
  encoder_.reset();
  frame_.clear();
  silence_.clear();
}

bool CFdkAacEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  out.clear();
  if (!encoder_ || in == nullptr || in_bytes < 0) return false;
  const size_t given = std::min(static_cast<size_t>(in_bytes) / kBytesPerSample, frame_.size());
  std::fill(std::copy_n(in, given, frame_.begin()), frame_.end(), 0);

  EncoderBuffer input(IN_AUDIO_DATA, std::span<int16_t>(frame_));
  EncoderBuffer output(OUT_BITSTREAM_DATA, std::span<char>(packet_));
  const AACENC_BufDesc inputs = input.Describe();
  const AACENC_BufDesc outputs = output.Describe();
  AACENC_InArgs request{};
  request.numInSamples = static_cast<INT>(frame_.size());
  AACENC_OutArgs result{};
  if (aacEncEncode(encoder_.get(), &inputs, &outputs, &request, &result) != AACENC_OK) return false;
  out.assign(packet_.data(), static_cast<size_t>(result.numOutBytes));
  return true;
}

bool CFdkAacEncoder::GetSilenceFrameToString(std::string& out) {
  if (encoder_ && silence_.empty()) {
    // The running encoder would answer with the audio still in its delay line, and the stream would lack that frame.
    constexpr int kMaxPrimingFrames = 4;
    CFdkAacEncoder scratch(mode_, running_);
    if (scratch.Init()) silence_ = EncodeSilence(scratch, kMaxPrimingFrames);
  }
  out = silence_;
  return !out.empty();
}

void CFdkAacEncoder::SetEncBitRate(int bits_per_second) {
  const AacProfile& profile = ProfileOf(mode_);
  parameter_.bitRate = std::clamp(bits_per_second, profile.min_bit_rate, profile.max_bit_rate);
}

}  // namespace varadid
