#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "codec/speech/speech_codec.h"

namespace varadid::speech {

inline constexpr uint16_t kCdfTotal = 65535;

/// How one kind of symbol is distributed.
struct SymbolModel {
  const uint16_t* cdf;  ///< Rises from 0 to kCdfTotal; symbol s covers [cdf[s], cdf[s + 1]).
  int startIndex;       ///< The decoder's first guess: a symbol near the median.
};

enum RangeCoderError : int32_t {
  kRangeOk = 0,
  kRangeWriteBeyondBuffer = -1,
  kRangeSymbolOutsideCdf = -2,
  kRangeNormalizationFailed = -3,
  kRangeZeroWidth = -4,
  kRangeEndCheckFailed = -5,
  kRangeReadBeyondPayload = -6,
  kRangeIllegalRate = -7,
  kRangePayloadTooLong = -8,
};

/// Either end of a range-coded stream. An error is sticky: from then on symbols decode as 0 and are not encoded, so
/// callers look at it once a frame.
struct SpeechRangeCoder {
  int32_t length;  ///< Of the payload when decoding, of the buffer when encoding.
  int32_t position;
  uint32_t base;
  uint32_t range;  ///< 16 bits.
  RangeCoderError error;
  std::array<uint8_t, kSpeechMaxPayloadBytes> buffer;
};

/// Keeps its own copy of the payload.
void SpeechCodec_RangeDecInit(SpeechRangeCoder& coder, const uint8_t* payload, int length);
int SpeechCodec_RangeDecode(SpeechRangeCoder& coder, SymbolModel model);
void SpeechCodec_RangeDecodeMulti(SpeechRangeCoder& coder, std::span<const SymbolModel> models, int32_t* symbols);

/// Fails unless the stream ends within the payload and is padded with one bits.
void SpeechCodec_RangeCheckAfterDecoding(SpeechRangeCoder& coder);

void SpeechCodec_RangeEncInit(SpeechRangeCoder& coder);
void SpeechCodec_RangeEncode(SpeechRangeCoder& coder, int symbol, SymbolModel model);
void SpeechCodec_RangeEncodeMulti(SpeechRangeCoder& coder, const int32_t* symbols, std::span<const SymbolModel> models);

/// Ends the stream so that it decodes alike whatever bytes follow it.
void SpeechCodec_RangeEncWrapUp(SpeechRangeCoder& coder);

struct StreamLength {
  int bits;
  int bytes;
};

/// How long the stream is if it ends here; both ends get the same answer. Ask before SpeechCodec_RangeEncWrapUp.
StreamLength SpeechCodec_RangeGetLength(const SpeechRangeCoder& coder);

}  // namespace varadid::speech
