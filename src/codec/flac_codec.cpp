/*
 * Turns blocks of PCM into FLAC frames and back on top of the buffered stream classes. Both Init()
 * methods build the new stream in a local pointer and keep it only when each step has succeeded,
 * so after a failure encoding and decoding answer false. Encoder settings wait in settings_ until
 * Init() copies them to running_, and the encoding calls go by that copy.
 */
#include "codec/flac_codec.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "codec/silence_frame.h"

namespace varadid {
namespace {

/// The FLAC codecs complain on standard output, not in the engine's log.
bool Fail(const char* message) {
  std::fputs(message, stdout);
  return false;
}

bool ApplySettings(StreamEncoder& encoder, const CodecParameter& settings) {
  // A negative value turns into one so large that the library refuses it, or limits it in the case of the level.
  return encoder.set_channels(static_cast<uint32_t>(settings.channels)) &&
         encoder.set_bits_per_sample(static_cast<uint32_t>(settings.bitsPerSample)) &&
         encoder.set_sample_rate(static_cast<uint32_t>(settings.sampleRate)) &&
         encoder.set_compression_level(static_cast<uint32_t>(settings.level)) &&
         encoder.set_blocksize(static_cast<uint32_t>(settings.frameSamples));
}

}  // namespace

bool CFlacDecoder::Init() {
  // The old stream goes first, so a failure below cannot leave it in use.
  Uninit();
  std::unique_ptr<StreamDecoder> decoder(new (std::nothrow) StreamDecoder);
  if (!decoder) return Fail("FAILED, new returned NULL\n");
  if (!decoder->is_valid()) return Fail("FAILED, returned false\n");
  // Has to precede init(), after which the library refuses settings.
  if (!decoder->set_md5_checking(true)) return Fail("FAILED at set_md5_checking(), returned false\n");
  if (decoder->init() != FLAC__STREAM_DECODER_INIT_STATUS_OK) return false;
  decoder_ = std::move(decoder);
  return true;
}

void CFlacDecoder::Reset() {
  if (decoder_) decoder_->flush();
}

bool CFlacDecoder::DecodeToString(const uint8_t* in, int in_len, std::string& out) {
  // Empty input stands for a lost packet and is answered with silence.
  if (in == nullptr || in_len == 0) return DecodeLossToString(out);
  if (!decoder_ || in_len < 0) return false;
  out.clear();
  const bool taken = decoder_->push_input_data(in, static_cast<uint32_t>(in_len));
  decoder_->process_single();  // Also after a refusal: only decoding makes room.
  decoder_->take_pcm_data(out);
  // Tells whether the input was accepted, not whether PCM came out: a piece that completes no
  // frame can succeed with nothing in out.
  return taken;
}

bool CFlacDecoder::DecodeLossToString(std::string& out) {
  if (!decoder_) return false;
  // One block of zeros: 4096 samples in stereo give 8192 values. With a block size of 0 the result
  // is empty, yet still a success.
  out.assign(size_t{decoder_->get_blocksize()} * decoder_->get_channels() * kBytesPerSample, '\0');
  return true;
}

CodecParameter CFlacDecoder::GetParameter() {
  CodecParameter parameter{};
  if (!decoder_) return parameter;
  parameter.channels = static_cast<int32_t>(decoder_->get_channels());
  parameter.sampleRate = static_cast<int32_t>(decoder_->get_sample_rate());
  parameter.bitsPerSample = static_cast<int32_t>(decoder_->get_bits_per_sample());
  parameter.frameSamples = static_cast<int32_t>(decoder_->get_blocksize());
  UpdateFrameMs(parameter);
  return parameter;
}

// These defaults make a block of 4096 / 44100 s, about 93 ms.
CFlacEncoder::CFlacEncoder() {
  settings_.channels = 2;
  settings_.sampleRate = 44100;
  settings_.bitsPerSample = 16;
  settings_.frameSamples = 4096;
  settings_.level = 5;
  UpdateFrameMs(settings_);
}

// Checks nothing and leaves a running stream alone; a value that the library refuses makes the
// next Init() fail.
bool CFlacEncoder::SetParameter(CodecParameter parameter) {
  settings_.channels = parameter.channels;
  settings_.sampleRate = parameter.sampleRate;
  settings_.bitsPerSample = parameter.bitsPerSample;
  settings_.frameSamples = parameter.frameSamples;
  settings_.level = parameter.level;
  return true;
}

CodecParameter CFlacEncoder::GetParameter() {
  UpdateFrameMs(settings_);
  return settings_;
}

bool CFlacEncoder::Init() {
  Uninit();
  std::unique_ptr<StreamEncoder> encoder(new (std::nothrow) StreamEncoder);
  if (!encoder || !encoder->is_valid()) return Fail("FAILED, new returned NULL\n");
  if (!ApplySettings(*encoder, settings_) || encoder->init() != FLAC__STREAM_ENCODER_INIT_STATUS_OK) return false;
  encoder_ = std::move(encoder);
  running_ = settings_;
  // Sized only after the library has accepted the settings, since a negative count would convert
  // to an enormous size.
  block_.resize(static_cast<size_t>(running_.channels) * static_cast<size_t>(running_.frameSamples));
  return true;
}

void CFlacEncoder::Uninit() {
  encoder_.reset();
  // Assigning a new vector gives the memory back, which clear() would not.
  block_ = std::vector<FLAC__int32>();
  silence_.clear();
}

bool CFlacEncoder::EncodeToString(const int16_t* in, int in_bytes, std::string& out) {
  out.clear();
  if (!encoder_ || in == nullptr) return false;
  // The division rounds down: with two bytes a sample, 16384 to 16387 bytes all count as 4096
  // stereo samples, and the copy below ignores the excess.
  if (in_bytes / (running_.channels * kBytesPerSample) != running_.frameSamples) return false;
  std::copy_n(in, block_.size(), block_.begin());
  if (!EncodeBlock()) return false;
  encoder_->take_encoded_data(out);
  return true;
}

bool CFlacEncoder::EncodeBlock() {
  const auto samples = static_cast<uint32_t>(running_.frameSamples);
  const FLAC__int32* const block = block_.data();
  switch (running_.channels) {
    case 1:
      // process() wants an array of channel pointers, and for mono the address of one pointer
      // serves.
      return encoder_->process(&block, samples);
    case 2:
      return encoder_->process_interleaved(block, samples);
    default:
      return Fail("channel not support!\n");
  }
}

bool CFlacEncoder::GetSilenceFrameToString(std::string& out) {
  if (encoder_ && silence_.empty()) {
    // The running encoder would answer with its header or its previous block, and the stream would lack that.
    CFlacEncoder scratch;
    // Uses running_, not settings_, so the frame fits the current stream even if SetParameter()
    // was called since.
    scratch.SetParameter(running_);
    if (scratch.Init()) {
      EncodeSilence(scratch);  // The header.
      silence_ = EncodeSilence(scratch);
    }
  }
  // After a failure silence_ is still empty, so the next call tries again. Otherwise the frame is
  // reused until Uninit().
  out = silence_;
  return !out.empty();
}

}  // namespace varadid
