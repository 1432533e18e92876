/*
 * Codes one frame at the internal rate and gathers frames into packets. The analysis fills the
 * frame's parameters stage by stage and yields a weighted signal, which is quantised first for the
 * redundant copy and then for the main stream. Both streams follow the same count of frames in the
 * payload: zero restarts their coders, and the frame that fills the packet length closes them. A
 * closing packet may carry the stored copy of an earlier one behind its own stream, and its own
 * copy then takes the older of two slots.
 */
#include "codec/speech/encoder/frame_encoder.h"

#include <algorithm>

#include "codec/speech/common/gains.h"
#include "codec/speech/encoder/frame_writer.h"
#include "codec/speech/encoder/gain_finishing.h"
#include "codec/speech/encoder/input_filters.h"
#include "codec/speech/encoder/pitch_analysis.h"
#include "codec/speech/encoder/prediction_analysis.h"
#include "codec/speech/encoder/prefilter.h"
#include "codec/speech/encoder/quantizer.h"
#include "codec/speech/encoder/rate_selection.h"
#include "codec/speech/encoder/shaping_analysis.h"
#include "codec/speech/tables/symbol_models.h"

namespace varadid::speech {
namespace {

constexpr int32_t kVoiceActivityThresholdQ8 = 25;
constexpr int32_t kClearSpeechThresholdQ8 = 180;
constexpr int kSilentFramesBeforeDtx = 5;
constexpr int kMaxFramesInDtx = 20;  // Then one is sent, to keep the comfort noise up to date.
constexpr int32_t kMaxBufferedMs = 100;

/// Everything but the pulses; `weighted` receives the signal that they are to follow.
void Analyze(SpeechEncState& state, const int16_t* input, SpeechEncFrame& frame, int16_t* weighted) {
  // Voice activity comes first because the high-pass below reads the quality of the lowest band
  // and the activity level.
  const VoiceActivity activity = SpeechEnc_VoiceActivity(state.vad, input, state.frameLength);
  state.speechActivityQ8 = activity.activityQ8;
  frame.inputQualityBandsQ15 = activity.qualityQ15;
  frame.inputTiltQ15 = activity.tiltQ15;

  int16_t* const start = state.FrameStart();
  std::array<int16_t, kMaxFrameLength> highpassed;
  SpeechEnc_AdaptiveHighpass(state, frame, highpassed.data(), input);
  // New samples land 5 ms after the frame's start, 80 samples at 16 kHz. The gap holds the
  // look-ahead of the previous call, which RememberFrame moved there, so the coded frame trails
  // the input by 5 ms.
  SpeechEnc_TransitionLowpass(state.transition, start + kLookaheadMs * state.internalRateKhz, highpassed.data(),
                              state.frameLength);

  PitchResidual residual;
  SpeechEnc_PitchSearch(state, frame, residual, start);
  SpeechEnc_ShapingAnalysis(state, frame, &residual[state.frameLength], start);
  SpeechEnc_Prefilter(state, frame, weighted, start);
  SpeechEnc_PredictionAnalysis(state, frame, &residual[state.frameLength]);
  // Gains are finished last, since this reads the SNR, prediction gain and residual energies that
  // the earlier stages left in `frame`.
  SpeechEnc_FinishGains(state, frame);
}

void Quantize(const SpeechEncState& state, SpeechEncFrame& frame, SpeechNsqState& quantizer, const int16_t* weighted) {
  // Warping alone is enough to need the delayed-decision quantiser, even with a single state.
  if (state.nStatesDelayedDecision > 1 || state.warpingQ16 > 0) {
    SpeechEnc_QuantizeFrameDelayed(state, frame, quantizer, weighted);
  } else {
    SpeechEnc_QuantizeFrame(state, frame, quantizer, weighted);
  }
}

// Adds the frame in hand, which the count does not include until SpeechEnc_EncodeFrame raises it
// at its end.
bool FrameEndsPacket(const SpeechEncState& state) { return (state.framesInPayload + 1) * kFrameMs >= state.packetMs; }

/// Ends the stream and copies it; 0 when it is broken or does not fit.
int FlushStream(SpeechRangeCoder& coder, std::span<uint8_t> out) {
  const int bytes = SpeechCodec_RangeGetLength(coder).bytes;
  // Checked before anything is copied, so a failure leaves `out` untouched.
  if (coder.error != kRangeOk || bytes > std::ssize(out)) return 0;
  SpeechCodec_RangeEncWrapUp(coder);
  std::copy_n(coder.buffer.begin(), bytes, out.begin());
  return bytes;
}

int32_t SpeechEnc_RedundancyControl(const SpeechEncState& state) {
  // The result is stored as the copy's usage: 1 sends it with the next packet, 0 never.
  return state.lbrrEnabled && state.speechActivityQ8 > kSpeechActivityHalfQ8 && state.packetLossPercent > 1;
}

/// Quantises the frame again with larger steps, or at a low bit rate keeps only its filters and gains.
void Coarsen(SpeechEncState& state, SpeechEncFrame& frame, const int16_t* weighted) {
  if (state.complexity == 0 || state.targetRateBps <= ProfileOf(state.internalRateKhz).minRedundantPulseRate) {
    frame.pulses = {};
    frame.ltpScaleIndex = 0;
    return;
  }
  const bool first = state.framesInPayload == 0;
  // A packet's copy starts from the main quantiser's memory and then follows its own, because a
  // decoder that relies on the copy has not seen the main pulses. The gain index is chained
  // separately for the same reason.
  if (first) {
    state.redundantQuantizer = state.quantizer;
    state.redundantGainIndex = state.lastGainIndex;
    frame.gainIndices[0] = std::clamp(frame.gainIndices[0] + state.lbrrGainIncrease, 0, kGainLevels - 1);
  }
  frame.gainsQ16 = SpeechCodec_GainsDequant(frame.gainIndices, state.redundantGainIndex, !first);
  Quantize(state, frame, state.redundantQuantizer, weighted);
}

/// Adds the frame to the packet's redundant copy, which goes to `copy` once it is complete.
void SpeechEnc_EncodeRedundantFrame(SpeechEncState& state, const SpeechEncFrame& frame, const int16_t* weighted,
                                    RedundantPayload& copy) {
  copy.usage = SpeechEnc_RedundancyControl(state);
  copy.bytes = 0;
  if (!state.lbrrEnabled) return;

  // Coarsening changes gains and pulses, so it works on a duplicate and leaves the main frame
  // alone.
  SpeechEncFrame coarse = frame;
  Coarsen(state, coarse, weighted);
  SpeechRangeCoder& coder = state.redundantCoder;
  if (state.framesInPayload == 0) SpeechCodec_RangeEncInit(coder);
  SpeechEnc_WriteFrameParameters(state, coarse, coder);
  SpeechCodec_RangeEncode(coder, FrameEndsPacket(state) ? kSpeechFrameLast : kSpeechFrameMore, kTerminationModel);
  if (FrameEndsPacket(state)) copy.bytes = FlushStream(coder, copy.payload);
}

void UpdateDtx(SpeechEncState& state) {
  state.vadFlag = state.speechActivityQ8 > kVoiceActivityThresholdQ8;
  state.noSpeechCounter = state.vadFlag ? 0 : state.noSpeechCounter + 1;
  // Silent frames 6 to 25 are in DTX. The 26th puts the counter back to 5, which leaves DTX for
  // that one frame, and the 27th makes it 6 again.
  if (state.noSpeechCounter > kSilentFramesBeforeDtx + kMaxFramesInDtx) state.noSpeechCounter = kSilentFramesBeforeDtx;
  state.inDtx = state.noSpeechCounter > kSilentFramesBeforeDtx;
}

void RememberFrame(SpeechEncState& state, const SpeechEncFrame& frame) {
  const auto buffer = state.analysisBuffer.begin();
  // The coded frame becomes the previous one and the look-ahead moves to the start of the next;
  // the freed tail is overwritten by the next input.
  std::shift_left(buffer, buffer + kAnalysisMs * state.internalRateKhz, state.frameLength);
  // The writer uses the old value as context for this frame, so it may be replaced only after the
  // frame has been written.
  state.typeOffsetPrev = TypeOffsetSymbol(frame);
  state.prevSignalType = frame.signalType;
  state.prevLag = frame.pitchLags.back();
  state.firstFrameAfterReset = false;
  if (state.speechActivityQ8 >= kClearSpeechThresholdQ8) {
    state.bandwidth.activeSpeechMs = addPosSat32(state.bandwidth.activeSpeechMs, kFrameMs);
  }
}

/// The copy whose turn it is to be sent, if any.
const RedundantPayload* DueCopy(const SpeechEncState& state) {
  const RedundantPayload& older = state.redundantBuffers[state.oldestRedundant];
  const RedundantPayload& newer = state.redundantBuffers[1 - state.oldestRedundant];
  // A usage of 2 falls due when the copy sits in the older slot and a usage of 1 while it is in
  // the newer. An older copy with usage 1 has already had its turn.
  return older.usage == 2 ? &older : newer.usage == 1 ? &newer : nullptr;
}

/// Returns the packet's length, or 0 when it cannot be delivered. `copy` is kept for a later packet.
int FinishPacket(SpeechEncState& state, const RedundantPayload& copy, std::span<uint8_t> out) {
  out = out.first(std::min<size_t>(out.size(), kSpeechMaxPayloadBytes));
  const RedundantPayload* const due = DueCopy(state);
  // The termination symbol announces which earlier packet the appended copy belongs to, and it
  // must be coded before the stream is flushed.
  SpeechCodec_RangeEncode(state.rangeCoder, due ? kSpeechFrameMore + due->usage : kSpeechFrameLast, kTerminationModel);
  int bytes = FlushStream(state.rangeCoder, out);
  if (bytes == 0) return 0;

  // The main stream has priority: a copy that does not fit in the remaining room is left out.
  if (due && bytes + due->bytes <= std::ssize(out)) {
    std::copy_n(due->payload.begin(), due->bytes, out.begin() + bytes);
    bytes += due->bytes;
  }
  // `due` may point into this very slot, so it is overwritten only after its bytes have gone out.
  RedundantPayload& slot = state.redundantBuffers[state.oldestRedundant];
  std::copy_n(copy.payload.begin(), copy.bytes, slot.payload.begin());
  slot.bytes = copy.bytes;
  slot.usage = copy.usage;
  state.oldestRedundant = 1 - state.oldestRedundant;
  return bytes;
}

/// Bytes beyond the target rate queue up; the shaping analysis lowers the SNR until they have drained.
void TrackChannelBuffer(SpeechEncState& state, int packet_bytes_so_far) {
  // Converts this frame's bytes into the time they occupy: 100 bytes at 20000 bit/s take 40 ms.
  // Redundant bytes are counted with the frame that ends the packet.
  const int32_t frame_ms = (packet_bytes_so_far - state.bytesInPayload) * 8000 / state.targetRateBps;
  state.bufferedMs = std::clamp(state.bufferedMs + frame_ms - kFrameMs, 0, kMaxBufferedMs);
  state.bytesInPayload = packet_bytes_so_far;
}

}  // namespace

int SpeechEnc_EncodeFrame(SpeechEncState& state, const int16_t* input, SpeechEncFrame& frame, std::span<uint8_t> out,
                          int& out_bytes) {
  frame = {};
  frame.seed = Wrap32(state.seedCounter++ & 3);
  std::array<int16_t, kMaxFrameLength> weighted;
  Analyze(state, input, frame, weighted.data());

  RedundantPayload copy;
  // Must run before the main quantisation, which advances the memory that Coarsen copies. `copy`
  // is new for each frame, while the unfinished stream stays in the state, so the last frame's
  // activity decides the usage for the whole packet.
  SpeechEnc_EncodeRedundantFrame(state, frame, weighted.data(), copy);
  Quantize(state, frame, state.quantizer, weighted.data());
  UpdateDtx(state);

  SpeechRangeCoder& coder = state.rangeCoder;
  if (state.framesInPayload == 0) {
    SpeechCodec_RangeEncInit(coder);
    state.bytesInPayload = 0;
  }
  SpeechEnc_WriteFrameParameters(state, frame, coder);
  RememberFrame(state, frame);

  const bool last = FrameEndsPacket(state);
  if (!last) SpeechCodec_RangeEncode(coder, kSpeechFrameMore, kTerminationModel);
  out_bytes = last ? FinishPacket(state, copy, out) : 0;
  TrackChannelBuffer(state, out_bytes > 0 ? out_bytes : SpeechCodec_RangeGetLength(coder).bytes);

  // A coder failure abandons the packet at once, and the next frame starts a fresh one.
  state.framesInPayload = last || coder.error != kRangeOk ? 0 : state.framesInPayload + 1;
  // Tested first because FlushStream returns 0 both for a broken stream and for a short buffer.
  if (coder.error != kRangeOk) return kSpeechRangeEncoderFailed;
  return last && out_bytes == 0 ? kSpeechPayloadBufferTooShort : kSpeechOk;
}

}  // namespace varadid::speech
