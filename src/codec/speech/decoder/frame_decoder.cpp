/*
 * Takes one frame from packet bytes to finished samples at the internal rate. The parameters are
 * read with the range coder in the fixed order of the bitstream, and errors gather in the coder
 * until ReadFrame turns them into a result. A good frame is synthesized and then taught to
 * concealment; a lost or broken one is concealed. Both then share one path: saving the output
 * history, smoothing the joint after a loss, comfort noise and a high-pass filter. That order
 * matters, since the later steps read `lostFrames`.
 */
#include "codec/speech/decoder/frame_decoder.h"

#include <algorithm>

#include "codec/speech/common/gains.h"
#include "codec/speech/common/lpc.h"
#include "codec/speech/common/nlsf.h"
#include "codec/speech/common/prediction.h"
#include "codec/speech/common/pulses.h"
#include "codec/speech/decoder/comfort_noise.h"
#include "codec/speech/decoder/concealment.h"
#include "codec/speech/decoder/synthesis.h"
#include "codec/speech/tables/codebooks.h"
#include "codec/speech/tables/symbol_models.h"

namespace varadid::speech {
namespace {

/// By internal rate.
constexpr Biquad<int16_t> kOutputHighpassQ13[] = {
    {{8000, -16000, 8000}, {-15885, 7710}},
    {{8000, -16000, 8000}, {-16043, 7859}},
    {{8000, -16000, 8000}, {-16127, 7940}},
    {{8000, -16000, 8000}, {-16220, 8030}},
};

/// Damps the ringing of a filter whose state came from concealment.
constexpr int32_t kChirpAfterLossQ16 = 63570;

void ReadRate(SpeechDecState& state) {
  const int index = SpeechCodec_RangeDecode(state.rangeCoder, kRateModel);
  // An index past the table is refused before it is used, and the rate stays as it was.
  if (index >= std::ssize(kInternalRatesKhz)) state.rangeCoder.error = kRangeIllegalRate;
  if (state.rangeCoder.error == kRangeOk) SpeechDec_SetRate(state, kInternalRatesKhz[index]);
}

void ReadTypeAndGains(SpeechDecState& state, SpeechDecFrame& frame, bool conditional) {
  SpeechRangeCoder& coder = state.rangeCoder;
  // Type and offset share one symbol: 3 means type 1 with offset 1. The previous symbol selects
  // the model, so it is kept in the state even when only parameters are read.
  state.typeOffsetPrev = SpeechCodec_RangeDecode(coder, TypeOffsetModel(conditional, state.typeOffsetPrev));
  frame.signalType = static_cast<SignalType>(state.typeOffsetPrev / 2);
  frame.quantOffsetType = state.typeOffsetPrev % 2;

  PerSubframe<int32_t> indices;
  for (int k = 0; k < kSubframes; ++k) {
    // The model depends on the signal type, so the type has to be decoded before the gains.
    indices[k] = SpeechCodec_RangeDecode(coder, GainModel(frame.signalType, k, conditional));
  }
  frame.gainsQ16 = SpeechCodec_GainsDequant(indices, state.lastGainIndex, conditional);
}

void ReadPredictionFilters(SpeechDecState& state, SpeechDecFrame& frame, bool full_decoding) {
  const NlsfCodebook& codebook = NlsfCodebookFor(state.lpcOrder, frame.signalType);
  NlsfPath path{};
  SpeechCodec_RangeDecodeMulti(state.rangeCoder, codebook.models, path.data());
  const Nlsfs nlsf_q15 = SpeechCodec_NlsfMsvqDecode(codebook, path);

  frame.nlsfInterpQ2 = SpeechCodec_RangeDecode(state.rangeCoder, kInterpolationModel);
  // The symbol is read in any case to keep the coder in step. After a reset there is no earlier
  // spectrum to interpolate from, so its value is replaced.
  if (state.firstFrameAfterReset) frame.nlsfInterpQ2 = kNoInterpolationQ2;

  if (full_decoding) SetPredictionFilters(frame, state.prevNlsfQ15, nlsf_q15, state.lpcOrder);
  // This must follow SetPredictionFilters, which still needs the old values, and must happen
  // without full decoding too, because the next frame builds on it.
  state.prevNlsfQ15 = nlsf_q15;
  // `lostFrames` is cleared only after synthesis, so here it still tells that the frame before was
  // lost. The factor is 63570 / 65536, about 0.97.
  if (state.lostFrames != 0) {
    for (LpcQ12& lpc_q12 : frame.predCoefQ12) SpeechCodec_BwExpander(lpc_q12, state.lpcOrder, kChirpAfterLossQ16);
  }
}

void ReadLongTermPrediction(SpeechDecState& state, SpeechDecFrame& frame) {
  SpeechRangeCoder& coder = state.rangeCoder;
  const int lag_index = SpeechCodec_RangeDecode(coder, LagModel(state.internalRateKhz));
  const int contour_index = SpeechCodec_RangeDecode(coder, ContourModel(state.internalRateKhz));
  frame.pitchLags = SpeechDec_DecodePitch(lag_index, contour_index, state.internalRateKhz);
  // The error does not stop the reading; the remaining symbols are decoded and ReadFrameEnd then
  // returns early.
  if (!LagFitsHistory(state, frame.pitchLags[0])) coder.error = kRangeSymbolOutsideCdf;  // No encoder sends these.

  frame.ltpPeriodicityIndex = SpeechCodec_RangeDecode(coder, kPeriodicityModel);
  // One periodicity index picks the codebook for the whole frame, and each subframe then picks its
  // own vector from it.
  const LtpCodebook& codebook = kLtpCodebooks[frame.ltpPeriodicityIndex];
  for (LtpTapsQ14& taps : frame.ltpCoefQ14) taps = codebook.vectorsQ14[SpeechCodec_RangeDecode(coder, codebook.model)];
  frame.ltpScaleQ14 = kLtpScalesQ14[SpeechCodec_RangeDecode(coder, kLtpScaleModel)];
}

void ReadFrameEnd(SpeechDecState& state) {
  SpeechRangeCoder& coder = state.rangeCoder;
  state.vadFlag = SpeechCodec_RangeDecode(coder, kVoiceActivityModel) != 0;
  state.frameTermination = SpeechCodec_RangeDecode(coder, kTerminationModel);
  if (coder.error != kRangeOk) return;

  // What is left may be another frame or a redundant copy. Only when nothing is left does the
  // coder's end fall at the payload's end, so only then is its ending checked.
  state.bytesLeft = coder.length - SpeechCodec_RangeGetLength(coder).bytes;
  if (state.bytesLeft < 0) coder.error = kRangeReadBeyondPayload;
  if (state.bytesLeft == 0) SpeechCodec_RangeCheckAfterDecoding(coder);
}

/// Reads the packet's next frame; on failure the packet is used up and the rate is as before.
int ReadFrame(SpeechDecState& state, SpeechDecFrame& frame, const uint8_t* in, int in_bytes) {
  // The packet may switch the rate before it turns out to be broken, so the old one is kept for
  // the way back.
  const int rate_khz = state.internalRateKhz;
  // Later frames of a packet go on from where the coder stopped, so it is set up only for the
  // first.
  if (state.framesDecoded == 0) SpeechCodec_RangeDecInit(state.rangeCoder, in, in_bytes);
  SpeechDec_DecodeParameters(state, frame, true);
  if (state.rangeCoder.error == kRangeOk) return kSpeechOk;

  state.bytesLeft = 0;
  SpeechDec_SetRate(state, rate_khz);
  return state.rangeCoder.error == kRangePayloadTooLong ? kSpeechPayloadTooLarge : kSpeechPayloadCorrupt;
}

}  // namespace

int SpeechDec_InitState(SpeechDecState& state) {
  state = {};
  // The zeroed state has rate 0, so this call takes effect. It sets the order and frame length
  // that both resets below read.
  SpeechDec_SetRate(state, kMaxRateKhz);
  state.prevInvGainQ16 = kOneQ16;
  SpeechDec_CngReset(state);
  SpeechDec_PlcReset(state);
  return kSpeechOk;
}

void SpeechDec_SetRate(SpeechDecState& state, int rate_khz) {
  // An unchanged rate must leave filter memory and history alone, since packets usually continue
  // the same signal. Concealment and comfort noise spot a change by their own stored rates.
  if (rate_khz == state.internalRateKhz) return;
  state.SetGeometry(rate_khz);
  state.lpcStateQ14 = {};
  state.outputBuffer = {};
  state.prevNlsfQ15 = {};
  state.prevLag = kInitialLag;
  state.lastGainIndex = 1;
  state.prevSignalType = kVoiced;
  // Turns off interpolation for the next frame, as `prevNlsfQ15` has just been zeroed.
  state.firstFrameAfterReset = true;
}

void SpeechDec_DecodeParameters(SpeechDecState& state, SpeechDecFrame& frame, bool full_decoding) {
  const bool conditional = state.framesDecoded > 0;
  if (!conditional) ReadRate(state);
  // The rest of the parsing depends on a valid rate. Later errors are left for the caller to find
  // in the coder.
  if (state.rangeCoder.error != kRangeOk) return;

  // Clears the parameters but not the large pulse array. An unvoiced frame thus has zero lags and
  // taps even when the frame object is reused.
  static_cast<FrameParameters&>(frame) = {};
  ReadTypeAndGains(state, frame, conditional);
  ReadPredictionFilters(state, frame, full_decoding);
  if (frame.voiced()) ReadLongTermPrediction(state, frame);
  frame.seed = SpeechCodec_RangeDecode(state.rangeCoder, kSeedModel);
  frame.rateLevel = SpeechCodec_DecodePulses(state.rangeCoder, frame, std::span(frame.pulses).first(state.frameLength));
  ReadFrameEnd(state);
}

int SpeechDec_DecodeFrame(SpeechDecState& state, int16_t* out, const uint8_t* in, int in_bytes, bool lost,
                          int& bytes_used) {
  SpeechDecFrame frame{};
  const int result = lost ? kSpeechOk : ReadFrame(state, frame, in, in_bytes);
  // A failed frame has `bytesLeft` at 0 and so reports the whole payload as used.
  bytes_used = lost ? 0 : state.rangeCoder.length - state.bytesLeft;

  // Reading the frame may have changed the rate, so the length is taken only now.
  const std::span<int16_t> signal(out, state.frameLength);
  if (lost || result != kSpeechOk) {
    SpeechDec_Plc(state, frame, signal, true);
  } else {
    ++state.framesDecoded;
    // Synthesis looks at the loss count and the previous signal type, so it comes before
    // concealment learns from this frame and before the count is cleared.
    SpeechDec_DecodeCore(state, frame, out);
    SpeechDec_Plc(state, frame, signal, false);
    state.lostFrames = 0;
    state.firstFrameAfterReset = false;
  }

  // Saved before the fade, the noise and the high-pass, so that long-term prediction works on the
  // signal as synthesized.
  std::ranges::copy(signal, state.outputBuffer.begin());
  SpeechDec_PlcGlueFrames(state, signal);
  SpeechDec_Cng(state, frame, signal);
  SpeechCodec_Biquad(out, kOutputHighpassQ13[RateIndex(state.internalRateKhz)], state.highpassState, out,
                     state.frameLength);
  state.prevLag = frame.pitchLags.back();
  return result;
}

}  // namespace varadid::speech
