/*
 * Turns the decisions about a frame into range-coded symbols, picking probability models by signal
 * type, internal rate and position in the packet. It serves the main stream and the redundant copy
 * alike, and leaves the state unchanged.
 */
#include "codec/speech/encoder/frame_writer.h"

#include "codec/speech/common/pulses.h"
#include "codec/speech/tables/codebooks.h"
#include "codec/speech/tables/symbol_models.h"

namespace varadid::speech {

void SpeechEnc_WriteFrameParameters(const SpeechEncState& state, const SpeechEncFrame& frame, SpeechRangeCoder& coder) {
  const auto write = [&coder](int symbol, SymbolModel model) { SpeechCodec_RangeEncode(coder, symbol, model); };
  // The first frame of a packet must not lean on an earlier packet, which may be lost, so it also
  // carries the internal rate.
  const bool conditional = state.framesInPayload > 0;

  if (!conditional) write(RateIndex(state.internalRateKhz), kRateModel);
  write(TypeOffsetSymbol(frame), TypeOffsetModel(conditional, state.typeOffsetPrev));
  for (int k = 0; k < kSubframes; ++k) write(frame.gainIndices[k], GainModel(frame.signalType, k, conditional));
  SpeechCodec_RangeEncodeMulti(coder, frame.nlsfIndices.data(),
                               NlsfCodebookFor(state.lpcOrder, frame.signalType).models);
  write(frame.nlsfInterpQ2, kInterpolationModel);

  // The signal type has already been written, so a reader knows whether these symbols follow.
  if (frame.voiced()) {
    write(frame.lagIndex, LagModel(state.internalRateKhz));
    write(frame.contourIndex, ContourModel(state.internalRateKhz));
    write(frame.ltpPeriodicityIndex, kPeriodicityModel);
    for (const int32_t index : frame.ltpIndices) write(index, kLtpCodebooks[frame.ltpPeriodicityIndex].model);
    write(frame.ltpScaleIndex, kLtpScaleModel);
  }

  write(frame.seed, kSeedModel);
  // The array is sized for the highest rate; only the current frame length is coded.
  SpeechCodec_EncodePulses(coder, frame, std::span(frame.pulses).first(state.frameLength));
  write(state.vadFlag, kVoiceActivityModel);
}

}  // namespace varadid::speech
