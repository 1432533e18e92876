/*
 * Feeds 16-bit PCM, one frame a call, to libopusenc and returns the Ogg pages it finishes. Init()
 * builds the library encoder from `settings_`; from then on the library calls back into OnPage(),
 * which gathers pages in `pages_`, and OnPacket(), which updates `statistics_`. EncodeToString()
 * writes a frame and then empties `pages_` into the caller's string. The running stream keeps its
 * own copies of frame size and channel count, so new settings wait for the next Init().
 */
#include "codec/ogg_opus_encoder.h"

#include <algorithm>

#include "codec/opus_settings.h"
#include "codec/silence_frame.h"
#include "system/log.h"

namespace varadid {
namespace {

constexpr int kMaxBitRatePerChannel = 256000;
constexpr int kMuxingDelaySamples = 10;  // Less than any packet, so each one gets a page of its own.
constexpr int kCommentPaddingBytes = 512;
constexpr int kSampleBits = 16;

// The Opus channel mapping family for a channel count: 2 gives 0, 6 gives 1 and 9 gives 255, where
// the channels have no defined relation to each other.
int ChannelMappingFamily(int channels) {
  constexpr int kMonoOrStereo = 0;
  constexpr int kSurround = 1;
  constexpr int kUnrelatedChannels = 255;
  if (channels <= 2) return kMonoOrStereo;
  return channels <= 8 ? kSurround : kUnrelatedChannels;
}

}  // namespace

// The frame length appears twice and has to agree: 480 samples at 48000 Hz are 10 ms.
COggOpusEncoder::COggOpusEncoder() {
  AudioLog("COggOpusEncoder Construct");
  settings_.channels = 2;
  settings_.sampleRate = 48000;
  settings_.bitsPerSample = kSampleBits;
  settings_.bitRate = 40000;
  settings_.frameMs = 10;
  settings_.frameSamples = 480;
  settings_.level = 10;
  settings_.complexity = 10;
}

void COggOpusEncoder::Release() {
  AudioLog("COggOpusEncoder Deconstruct");
  EncoderBase::Release();
}

// Touches `settings_` alone. `frameMs` is not among the adopted fields, which is why
// GetParameter() and Init() call UpdateFrameMs() before they use it.
bool COggOpusEncoder::SetParameter(CodecParameter parameter) {
  AdoptOpusSettings(parameter, settings_);
  return true;
}

CodecParameter COggOpusEncoder::GetParameter() {
  UpdateFrameMs(settings_);
  return settings_;
}

bool COggOpusEncoder::Init() {
  // Drops the earlier stream first, so that a failure further down leaves no encoder and
  // EncodeToString() refuses input.
  Uninit();
  if (settings_.sampleRate <= 0 || settings_.frameSamples <= 0) return false;
  UpdateFrameMs(settings_);
  const int duration_code = OpusFrameDurationCode(settings_.frameMs);
  // The library numbers its duration codes upwards from OPUS_FRAMESIZE_ARG, with 2.5 ms next and 5
  // ms after it. One comparison thus refuses both a duration without a code and 2.5 ms.
  if (duration_code < OPUS_FRAMESIZE_5_MS) return false;

  // Uninit() leaves the totals and any waiting pages in place, so they are cleared here, before
  // the new stream can call back.
  statistics_ = {};
  pages_.clear();
  comments_.reset(ope_comments_create());
  if (!comments_) return false;
  // The library gets `this` as user data, and later the address of `statistics_`, so the object
  // must stay where it is while `encoder_` lives. There is no file behind the stream, so closing
  // just reports success.
  const OpusEncCallbacks callbacks = {OnPage, /*close=*/[](void* /*self*/) { return 0; }};
  encoder_.reset(ope_encoder_create_callbacks(&callbacks, this, comments_.get(), settings_.sampleRate,
                                              settings_.channels, ChannelMappingFamily(settings_.channels), nullptr));
  if (!encoder_ || !ApplySettings(duration_code)) {
    Uninit();
    return false;
  }

  frame_samples_ = settings_.frameSamples;
  channels_ = settings_.channels;
  frame_.resize(static_cast<size_t>(frame_samples_) * static_cast<size_t>(channels_));
  AudioLog("oggOpusEncoder Initialized,SampleRate:%d,Channels:%d,frameSize:%d,frameSizeMs:%d,Complexity:%d",
           settings_.sampleRate, channels_, frame_samples_, settings_.frameMs, settings_.complexity);
  return true;
}

// Sends the requests in order and stops at the first one refused; Init() then gives up the whole
// encoder. The GET requests fill in `statistics_` on the way.
bool COggOpusEncoder::ApplySettings(int duration_code) {
  // A parameter pack, because the request macros expand to several arguments: a request number and
  // then one or more values.
  const auto control = [&](auto... request) { return ope_encoder_ctl(encoder_.get(), request...) == OPE_OK; };
  // The ceiling grows with the channels: a stereo stream that asks for 600000 gets 512000, while
  // 40000 passes unchanged.
  const int bit_rate = std::min(settings_.channels * kMaxBitRatePerChannel, settings_.bitRate);
  const ope_packet_func on_packet = OnPacket;
  return control(OPUS_SET_EXPERT_FRAME_DURATION(duration_code)) &&  //
         control(OPE_SET_MUXING_DELAY(kMuxingDelaySamples)) &&      //
         control(OPE_SET_SERIALNO(0)) &&                            //
         control(OPE_SET_HEADER_GAIN(0)) &&                         //
         control(OPE_SET_PACKET_CALLBACK(on_packet, static_cast<void*>(&statistics_))) &&
         control(OPE_SET_COMMENT_PADDING(kCommentPaddingBytes)) &&             //
         control(OPE_GET_NB_STREAMS(&statistics_.streams)) &&                  //
         control(OPE_GET_NB_COUPLED_STREAMS(&statistics_.coupled_streams)) &&  //
         control(OPUS_SET_BITRATE(bit_rate)) &&                                //
         control(OPUS_SET_VBR(1)) &&                                           //
         control(OPUS_SET_VBR_CONSTRAINT(0)) &&                                //
         control(OPUS_SET_SIGNAL(OPUS_AUTO)) &&                                //
         control(OPUS_SET_COMPLEXITY(settings_.complexity)) &&                 //
         control(OPUS_SET_PACKET_LOSS_PERC(0)) &&                              //
         control(OPUS_SET_LSB_DEPTH(kSampleBits)) &&                           //
         control(OPUS_GET_LOOKAHEAD(&statistics_.lookahead_samples));
}

// The encoder goes first, while everything that its callbacks use still exists. Assigning a new
// vector gives back the memory of `frame_`, which clear() would keep. The silence is dropped
// because the next stream may have other settings.
void COggOpusEncoder::Uninit() {
  encoder_.reset();
  comments_.reset();
  frame_ = std::vector<float>();
  silence_.clear();
}

bool COggOpusEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  constexpr float kFullScale = 32768;
  out.clear();
  // Takes exactly one frame: for 480 stereo samples of two bytes, 1920 / 4 = 480. The test of
  // `encoder_` has to come first, since `channels_` is 0 until an Init() has succeeded and would
  // be the divisor.
  if (!encoder_ || in == nullptr || in_bytes / (channels_ * kBytesPerSample) != frame_samples_) return false;
  // The library expects floats from -1 to 1: -32768 becomes -1.0 and 16384 becomes 0.5.
  std::transform(in, in + frame_.size(), frame_.begin(),
                 [](int16_t sample) { return static_cast<float>(sample) / kFullScale; });
  if (ope_encoder_write_float(encoder_.get(), frame_.data(), frame_samples_) != OPE_OK) return false;
  // OnPage() has run inside the write above, so the pages are complete by now. If the library
  // finished none, the call still succeeds with an empty `out`.
  out = pages_;
  pages_.clear();
  return true;
}

bool COggOpusEncoder::GetSilenceFrameToString(std::string& out) {
  // The first call puts a frame of zeros through this very stream and so advances it. Later calls
  // repeat the stored bytes until Uninit().
  if (encoder_ && silence_.empty()) silence_ = EncodeSilence(*this);
  out = silence_;
  return !out.empty();
}

int COggOpusEncoder::OnPage(void* self, const unsigned char* page, opus_int32 length) {
  constexpr int kWriteError = 1;
  auto& encoder = *static_cast<COggOpusEncoder*>(self);
  encoder.statistics_.bytes_written += length;
  ++encoder.statistics_.pages;
  const auto page_bytes = static_cast<size_t>(length);
  // A page is refused if it would bring the waiting bytes up to the limit or past it. The nonzero
  // result makes the library's write fail, and with it EncodeToString(). The totals above already
  // include such a page.
  if (encoder.pages_.size() + page_bytes >= kMaxOggOpusEncodedBytes) return kWriteError;
  encoder.pages_.append(reinterpret_cast<const char*>(page), page_bytes);
  return 0;
}

void COggOpusEncoder::OnPacket(void* statistics, const unsigned char* packet, opus_int32 length,
                               opus_uint32 /*flags*/) {
  // Opus counts at 48000 Hz whatever the input rate, so 10 ms are 480 samples. Header packets
  // start with "Op", which as an Opus packet would announce 48 frames of 20 ms. That exceeds the
  // limit of 120 ms, so the library returns an error code, which is negative.
  const int samples = opus_packet_get_nb_samples(packet, length, 48000);
  if (samples <= 0) return;  // A header.
  // The user data here is `statistics_` itself, as registered in ApplySettings(), and not the
  // encoder that OnPage() receives.
  auto& totals = *static_cast<Statistics*>(statistics);
  totals.packet_bytes += length;
  totals.samples += samples;
  ++totals.packets;
  totals.largest_packet = std::max(totals.largest_packet, length);
  totals.smallest_packet = std::min(totals.smallest_packet, length);
  totals.last_packet = length;
}

}  // namespace varadid
