/*
 * Wraps libopus for packets without a container. Both classes create their library object in the
 * first successful Init() and keep it from then on; a non-empty `pcm_` marks them as ready, and
 * Uninit() empties it. The decoder unpacks into `pcm_` and appends the result to the caller's
 * string. The encoder queues input in `pcm_`, encodes one frame from its front, and removes as
 * much as the packet really covers.
 */
#include "codec/opus_codec.h"

#include <algorithm>
#include <cstring>

#include "codec/opus_settings.h"
#include "codec/silence_frame.h"
#include "system/log.h"

namespace varadid {
namespace {

// Two seconds at 48000 Hz, or 384000 bytes in stereo.
constexpr int kMaxPendingSamples = 96000;  // Per channel.
constexpr int kMinBitRate = 16384;
constexpr int kMaxBitRate = 262144;

// Made by the first encoder that is asked for silence and succeeds, then served to all the others
// in the process whatever their settings.
constinit SharedSilenceFrame g_silence;

}  // namespace

bool AudioOpusDecoder::Init() {
  if (!decoder_) {
    int error = OPUS_OK;
    decoder_.reset(opus_decoder_create(sample_rate_hz_, channels_, &error));
    if (!decoder_) {
      AudioLog("Cannot create decoder: %s", opus_strerror(error));
      return false;
    }
    // Buffer sizes and sample counts must follow the decoder's real channel count, as `channels_`
    // may change later.
    decoder_channels_ = static_cast<size_t>(channels_);
  }
  // Room for the longest packet, 2 * 5760 = 11520 values in stereo. This also makes IsReady() true
  // again after Uninit().
  pcm_.resize(decoder_channels_ * kMaxOpusPacketSamples);
  return true;
}

bool AudioOpusDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  out.clear();
  if (!IsReady() || !IsReadable(in, in_len)) return false;
  // An empty input succeeds without output. It must not reach opus_decode(), which takes a length
  // of 0 for a lost packet and would conceal it.
  if (in_len > 0) AppendDecoded(in, in_len, kMaxOpusPacketSamples, out);
  return true;
}

// `*out_len` works both ways: on entry it counts the bytes already in `out`, on return those plus
// the concealment. With 100 bytes there and a lost 20 ms stereo packet at 48000 Hz, it becomes 100
// + 3840 = 3940. The caller must provide room for both, since no capacity is passed.
bool AudioOpusDecoder::DecodeLoss(void* out, int* out_len) {
  if (!IsReady() || out == nullptr || out_len == nullptr || *out_len < 0) return false;
  staging_.assign(static_cast<const char*>(out), static_cast<size_t>(*out_len));
  DecodeLossToString(staging_);
  *out_len = static_cast<int>(staging_.copy(static_cast<char*>(out), staging_.size()));
  return true;
}

// Appends to `out`, where DecodeToString() replaces it.
bool AudioOpusDecoder::DecodeLossToString(std::string& out) {
  if (!IsReady()) return false;
  if (!out.empty()) AudioLog("AudioOpusDecoder::DecodeLoss tmpInlen %d", static_cast<int>(out.size()));
  opus_int32 last_samples = 0;
  // A loss is taken to be as long as the previous packet. Before the first packet that is 0, which
  // opus_decode() refuses, so the error is logged and nothing is appended.
  opus_decoder_ctl(decoder_.get(), OPUS_GET_LAST_PACKET_DURATION(&last_samples));
  AppendDecoded(nullptr, 0, last_samples, out);
  return true;
}

bool AudioOpusDecoder::SetParameter(CodecParameter parameter) {
  sample_rate_hz_ = parameter.sampleRate;
  channels_ = parameter.channels;
  return true;
}

// Reports what SetParameter() last asked for, even if the decoder was created with another format.
CodecParameter AudioOpusDecoder::GetParameter() {
  CodecParameter parameter{};
  parameter.channels = channels_;
  parameter.sampleRate = sample_rate_hz_;
  return parameter;
}

void AudioOpusDecoder::AppendDecoded(const uint8_t* packet, int length, int max_samples, std::string& out) {
  const int samples = opus_decode(decoder_.get(), packet, length, pcm_.data(), max_samples, /*decode_fec=*/0);
  if (samples < 1) {
    AudioLog("error decoding frame: %s", opus_strerror(samples));
    return;
  }
  // opus_decode() counts per channel: 960 samples in stereo are 1920 values.
  AppendPcm(std::span(pcm_).first(static_cast<size_t>(samples) * decoder_channels_), out);
}

AudioOpusEncoder::AudioOpusEncoder() {
  settings_.channels = 2;
  settings_.sampleRate = 48000;
  settings_.bitsPerSample = 16;
  settings_.bitRate = 48000;
  settings_.bitRateMode = 1;  // Always variable.
  settings_.frameMs = 20;
  settings_.frameSamples = 960;
  settings_.complexity = 10;
}

// The new values take effect at different times. `frameSamples` counts from the next
// EncodeToString(), bit rate and complexity from the next Init(), and sample rate and channels
// only as long as no encoder has been created. The adopted `level` is overwritten with 0.
bool AudioOpusEncoder::SetParameter(CodecParameter parameter) {
  AdoptOpusSettings(parameter, settings_);
  settings_.level = 0;
  return true;
}

CodecParameter AudioOpusEncoder::GetParameter() {
  UpdateFrameMs(settings_);  // Only here: until a caller asks, Init() goes on choosing the earlier frame duration.
  return settings_;
}

bool AudioOpusEncoder::Init() {
  // Input still waiting from before is dropped, even if the encoder itself lives on.
  pending_bytes_ = 0;
  if (!encoder_) {
    int error = OPUS_OK;
    encoder_.reset(opus_encoder_create(settings_.sampleRate, settings_.channels, OPUS_APPLICATION_AUDIO, &error));
    if (!encoder_) {
      AudioLog("Cannot create encoder: %s", opus_strerror(error));
      return false;
    }
    encoder_rate_hz_ = settings_.sampleRate;
    encoder_channels_ = static_cast<size_t>(settings_.channels);
  }
  ApplySettings();
  pcm_.resize(encoder_channels_ * kMaxPendingSamples);
  return true;
}

// A setting that the library refuses, such as forced stereo for a mono encoder, stays as it was.
void AudioOpusEncoder::ApplySettings() {
  OpusEncoder* const encoder = encoder_.get();
  opus_encoder_ctl(encoder, OPUS_SET_BITRATE(settings_.bitRate));
  opus_encoder_ctl(encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
  opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
  opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(0));
  opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(settings_.complexity));
  opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));
  opus_encoder_ctl(encoder, OPUS_SET_FORCE_CHANNELS(2));
  opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
  opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
  opus_encoder_ctl(encoder, OPUS_GET_LOOKAHEAD(&lookahead_samples_));
  opus_encoder_ctl(encoder, OPUS_SET_LSB_DEPTH(settings_.bitsPerSample));
  // OPUS_FRAMESIZE_ARG lets the sample count given to opus_encode() decide the duration. Any other
  // code sets it, and opus_encode() fails if it is longer than that count.
  const int duration = OpusFrameDurationCode(settings_.frameMs);
  opus_encoder_ctl(encoder, OPUS_SET_EXPERT_FRAME_DURATION(duration));
}

bool AudioOpusEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  out.clear();
  if (!IsReady() || !IsReadable(in, in_bytes)) return false;
  // New input goes behind what earlier calls left over. If it does not fit, it is refused as a
  // whole and the queue stays as it was.
  const std::span room = std::as_writable_bytes(std::span(pcm_)).subspan(pending_bytes_);
  const auto given_bytes = static_cast<size_t>(in_bytes);
  if (given_bytes > room.size()) return false;
  std::copy_n(reinterpret_cast<const std::byte*>(in), given_bytes, room.begin());

  // Keeps opus_encode() from reading past the end of `pcm_`, whatever `frameSamples` says.
  const int frame_samples = std::clamp(settings_.frameSamples, 0, kMaxPendingSamples);
  PadToFrame(pending_bytes_ + given_bytes, frame_samples);
  const int packet_bytes =
      opus_encode(encoder_.get(), pcm_.data(), frame_samples, packet_.data(), kMaxOpusEncodedBytes);
  if (packet_bytes < 0) {
    AudioLog("opus_encode() returned %d", packet_bytes);
    return false;
  }
  // Counted only after success: when encoding fails, the new input is forgotten and the older
  // queue remains.
  pending_bytes_ += given_bytes;
  DropEncodedInput(packet_bytes);
  out.assign(reinterpret_cast<const char*>(packet_.data()), static_cast<size_t>(packet_bytes));
  return true;
}

void AudioOpusEncoder::PadToFrame(size_t filled_bytes, int frame_samples) {
  // Rounds down to whole samples across all channels. 1001 bytes in stereo give 1001 / 4 * 2 = 500
  // values, so for a frame of 960 samples the values 500 to 1919 become zero, including the odd
  // byte. Input beyond a frame is left for later calls.
  const size_t filled = filled_bytes / (encoder_channels_ * kBytesPerSample) * encoder_channels_;
  const size_t frame = static_cast<size_t>(frame_samples) * encoder_channels_;
  if (filled >= frame) return;
  std::ranges::fill(std::span(pcm_).subspan(filled, frame - filled), 0);
  AudioLog("input data can't fill a full frame!");
}

// The packet says how much it covers: less than a frame when the library's frame duration is the shorter one.
void AudioOpusEncoder::DropEncodedInput(int packet_bytes) {
  // With `frameSamples` at 1920 but the library still set to 20 ms, a packet at 48000 Hz covers
  // 960 samples. In stereo 3840 of the 7680 bytes are dropped, and the rest moves to the front for
  // the next call.
  const int samples = opus_packet_get_samples_per_frame(packet_.data(), encoder_rate_hz_) *
                      opus_packet_get_nb_frames(packet_.data(), packet_bytes);
  const size_t covered_bytes = static_cast<size_t>(samples) * encoder_channels_ * kBytesPerSample;
  // A padded frame covers more than was queued; without the limit the unsigned subtraction would
  // wrap.
  const size_t dropped_bytes = std::min(pending_bytes_, covered_bytes);
  pending_bytes_ -= dropped_bytes;
  // The two ranges can overlap, which memcpy() does not allow.
  std::memmove(pcm_.data(), reinterpret_cast<const std::byte*>(pcm_.data()) + dropped_bytes, pending_bytes_);
}

bool AudioOpusEncoder::GetSilenceFrame(void* out, int* out_len) {
  // Unlike the other encoders', a failure leaves `*out_len` alone.
  if (out == nullptr || out_len == nullptr || !GetSilenceFrameToString(staging_)) return false;
  return EncoderBase::GetSilenceFrame(out, out_len);
}

// If the encoder is not ready, `out` keeps its content.
bool AudioOpusEncoder::GetSilenceFrameToString(std::string& out) { return IsReady() && g_silence.Get(*this, out); }

// Stores the limited rate, so 8000 becomes 16384; ApplySettings() passes it to the library at the
// next Init().
void AudioOpusEncoder::SetEncBitRate(int bits_per_second) {
  settings_.bitRate = std::clamp(bits_per_second, kMinBitRate, kMaxBitRate);
  AudioLog("COpusEncoder,SetEncBitRate %d", settings_.bitRate);
}

}  // namespace varadid
