/*
 * Takes audio at the caller's rate in 10 ms blocks, resamples it into the state's input buffer and
 * has a frame coded whenever that buffer fills. The state lives in memory that the caller
 * provides, so SpeechCodec_InitEncoder must construct it there before the query and encode calls
 * cast the pointer back. An encode call checks the rates, stores the settings and applies them
 * again before each block, because a packet may end in the middle of a call. Failures come back as
 * codes, and a block that fails does not stop the ones after it.
 */
#include <algorithm>
#include <new>
#include <type_traits>

#include "codec/speech/encoder/control.h"
#include "codec/speech/encoder/frame_encoder.h"
#include "codec/speech/encoder/rate_selection.h"
#include "codec/speech/speech_codec.h"

namespace varadid {
namespace {

using namespace speech;

constexpr int32_t kEncoderStateBytes = 22948;
// The caller allocates this fixed number of bytes and no destructor is run on them, so a state
// that outgrows it or gains a non-trivial member must fail to compile.
static_assert(sizeof(SpeechEncState) <= kEncoderStateBytes && std::is_trivially_copyable_v<SpeechEncState>);

constexpr int32_t kApiRatesHz[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000};
constexpr int32_t kMinBitRate = 5000;
constexpr int32_t kMaxBitRate = 100000;
constexpr int kBlockMs = 10;

bool RatesAreSupported(const SpeechEncoderControl& control) {
  // The remainder test comes first because the division would otherwise turn 8500 Hz into 8 kHz.
  return std::ranges::count(kApiRatesHz, control.apiSampleRate) > 0 && control.maxInternalSampleRate % 1000 == 0 &&
         std::ranges::count(kInternalRatesKhz, control.maxInternalSampleRate / 1000) > 0;
}

int ApplySettings(SpeechEncState& state, const SpeechEncoderControl& control, int packet_ms) {
  return SpeechEnc_Control(state, packet_ms, std::clamp(control.bitRate, kMinBitRate, kMaxBitRate),
                           control.packetLossPercent, control.useDtx, control.complexity);
}

void WatchBandwidth(SpeechEncState& state, const int16_t* in, int in_samples) {
  // Detection matters only if both the input and the permitted internal rate reach the top rate;
  // it stops for good once either flag is set.
  const bool could_use_it = std::min(state.apiSampleRate / 1000, state.maxInternalRateKhz) == kMaxRateKhz;
  if (could_use_it && !state.bandwidth.swbDetected && !state.bandwidth.wbDetected) {
    SpeechEnc_DetectSuperWideband(state.bandwidth, in, in_samples);
  }
}

/// Buffers 10 ms of input and codes the frame that this may complete. `out_bytes` is set only when a packet ends.
int EncodeBlock(SpeechEncState& state, const int16_t* block, std::span<uint8_t> out, int& out_bytes) {
  int16_t* const free_space = &state.inputBuffer[state.inputBufferIndex];
  int result = SpeechCodec_Resample(state.resampler, free_space, block, state.apiSampleRate * kBlockMs / 1000);
  // Counts in samples at the internal rate: at 16 kHz a block adds 160, whatever the input rate
  // was.
  state.inputBufferIndex += kBlockMs * state.internalRateKhz;
  if (state.inputBufferIndex < state.frameLength) return result;

  state.inputBufferIndex = 0;
  SpeechEncFrame frame;
  int bytes = 0;
  result += SpeechEnc_EncodeFrame(state, state.inputBuffer.data(), frame, out, bytes);
  // The count is zero after the last frame of a packet and after a range coder failure. Either way
  // the next frame opens a new packet, so new settings may be taken.
  if (state.framesInPayload == 0) state.controlledSinceLastPayload = false;
  // In DTX the packet is still coded, which keeps the state moving, but its length is withheld and
  // the caller sees 0 bytes.
  if (bytes > 0 && !(state.useDtx && state.inDtx)) out_bytes = bytes;
  return result;
}

}  // namespace

int SpeechCodec_GetEncoderSize(int32_t* bytes) {
  *bytes = kEncoderStateBytes;
  return kSpeechOk;
}

int SpeechCodec_InitEncoder(void* state, SpeechEncoderControl* control) {
  const int result = SpeechEnc_InitState(*new (state) SpeechEncState);
  return result + SpeechCodec_QueryEncoder(state, control);
}

int SpeechCodec_QueryEncoder(const void* state, SpeechEncoderControl* control) {
  const SpeechEncState& encoder = *static_cast<const SpeechEncState*>(state);
  *control = {
      .apiSampleRate = encoder.apiSampleRate,
      .maxInternalSampleRate = encoder.maxInternalRateKhz * 1000,
      .packetSamples = encoder.packetMs * encoder.apiSampleRate / 1000,
      .bitRate = encoder.targetRateBps,
      .packetLossPercent = encoder.packetLossPercent,
      .complexity = encoder.complexity,
      .useInbandFec = encoder.useInbandFec,
      .useDtx = encoder.useDtx,
  };
  return kSpeechOk;
}

int SpeechCodec_Encode(void* state, const SpeechEncoderControl* control, const int16_t* in, int in_samples,
                       uint8_t* out, int* in_out_bytes) {
  SpeechEncState& encoder = *static_cast<SpeechEncState*>(state);
  // The capacity must be read before the same variable is cleared to serve as the result; a
  // negative one becomes an empty span.
  const std::span<uint8_t> room(out, std::max(*in_out_bytes, 0));
  *in_out_bytes = 0;

  // Passing this check also guarantees that the divisions by the sample rate below never see zero.
  if (!RatesAreSupported(*control)) return kSpeechBadEncoderRate;
  encoder.apiSampleRate = control->apiSampleRate;
  encoder.maxInternalRateKhz = control->maxInternalSampleRate / 1000;
  encoder.useInbandFec = control->useInbandFec;

  const int block_samples = encoder.apiSampleRate * kBlockMs / 1000;
  // At 44100 Hz a block is 441 samples. Zero samples are accepted: the settings are applied and
  // nothing is coded.
  if (in_samples < 0 || in_samples % block_samples != 0) return kSpeechBadSampleCount;
  const int packet_ms = Wrap32(int64_t{control->packetSamples} * 1000 / encoder.apiSampleRate);
  // This has to precede the length check, which compares the input with the packet length now in
  // force.
  if (const int error = ApplySettings(encoder, *control, packet_ms)) return error;
  int remaining_ms = in_samples / block_samples * kBlockMs;
  if (remaining_ms > encoder.packetMs) {
    // No packet has begun with these settings, so the caller may still correct them.
    if (encoder.inputBufferIndex == 0 && encoder.framesInPayload == 0) encoder.controlledSinceLastPayload = false;
    return kSpeechBadSampleCount;
  }

  WatchBandwidth(encoder, in, in_samples);
  int first_error = kSpeechOk;
  for (; remaining_ms > 0; remaining_ms -= kBlockMs, in += block_samples) {
    // When a packet ends within the call, the next one takes its settings here, while nothing of it can be lost to a
    // change of rate. It does not become so short that it would end within the call too.
    const int error = ApplySettings(encoder, *control, packet_ms > remaining_ms ? packet_ms : encoder.packetMs);
    const int result = error != kSpeechOk ? error : EncodeBlock(encoder, in, room, *in_out_bytes);
    if (first_error == kSpeechOk) first_error = result;
  }
  return first_error;
}

}  // namespace varadid
