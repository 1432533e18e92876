/*
 * Packs symbols into a byte buffer and unpacks them by narrowing an interval, held as a 32-bit
 * base and a 16-bit range. Encoding adds each symbol's offset to the base and shifts finished
 * bytes into the buffer; decoding subtracts the same offsets from a window of four payload bytes.
 * Both ends shift by the same rule, so position and range stay in step and either side can work
 * out the stream's length. An init call comes first, and the encoder's wrap-up comes last.
 */
#include "codec/speech/common/range_coder.h"

#include <algorithm>

#include "codec/speech/common/arithmetic.h"

namespace varadid::speech {
namespace {

/// The decoder's base holds this many bytes ahead of its position.
constexpr int kBaseBytes = 4;

/// The bytes to shift out so that the top 16 bits of a narrowed interval are at least 256 again.
constexpr int BytesToShift(uint32_t width) { return width >> 24 ? 0 : width >> 16 ? 1 : 2; }

/// The unused low bits of the stream's last byte.
constexpr uint8_t PaddingMask(StreamLength length) { return length.bits % 8 == 0 ? 0 : 0xFF >> (length.bits % 8); }

// Reading past the payload yields zeros instead of an error; the check after decoding finds out
// whether the stream ran too long.
uint8_t PayloadByte(const SpeechRangeCoder& coder, int index) { return index < coder.length ? coder.buffer[index] : 0; }

// Adds the one that overflowed from the base to the bytes already written: 12 FF FF becomes 13 00
// 00. The loop stops at the first byte that does not wrap to zero.
void PropagateCarry(SpeechRangeCoder& coder) {
  for (int i = coder.position - 1; i >= 0; --i) {
    if (++coder.buffer[i] != 0) return;
  }
}

bool WriteByte(SpeechRangeCoder& coder, uint32_t byte) {
  if (coder.position >= coder.length) return false;
  coder.buffer[coder.position++] = static_cast<uint8_t>(byte);
  return true;
}

int Fail(SpeechRangeCoder& coder, RangeCoderError error) {
  coder.error = error;
  return 0;
}

}  // namespace

void SpeechCodec_RangeDecInit(SpeechRangeCoder& coder, const uint8_t* payload, int length) {
  if (length < 0 || length > kSpeechMaxPayloadBytes) {
    coder.error = length < 0 ? kRangeReadBeyondPayload : kRangePayloadTooLong;
    return;
  }
  std::copy_n(payload, length, coder.buffer.begin());
  coder.length = length;
  coder.position = 0;
  coder.base = 0;
  for (int i = 0; i < kBaseBytes; ++i) coder.base = coder.base << 8 | PayloadByte(coder, i);
  coder.range = kCdfTotal;
  coder.error = kRangeOk;
}

int SpeechCodec_RangeDecode(SpeechRangeCoder& coder, SymbolModel model) {
  if (coder.error != kRangeOk) return 0;
  // A base at or above the interval's end belongs to no symbol, and the search below would run
  // past the end of the table.
  if (coder.range * kCdfTotal <= coder.base) return Fail(coder, kRangeSymbolOutsideCdf);

  int symbol = model.startIndex;
  while (coder.range * model.cdf[symbol] > coder.base) --symbol;
  while (coder.range * model.cdf[symbol + 1] <= coder.base) ++symbol;

  uint32_t base = coder.base - coder.range * model.cdf[symbol];
  const uint32_t width = coder.range * static_cast<uint32_t>(model.cdf[symbol + 1] - model.cdf[symbol]);
  const int bytes = BytesToShift(width);
  for (int i = 0; i < bytes; ++i) {
    if (base >> 24) return Fail(coder, kRangeNormalizationFailed);
    base = base << 8 | PayloadByte(coder, coder.position + kBaseBytes + i);
  }
  if (width == 0) return Fail(coder, kRangeZeroWidth);

  coder.base = base;
  // A width of 0x00123456 shifts one byte and leaves a range of 0x1234. The old range is at least
  // 256, so a symbol that is not empty is at least that wide, and two bytes suffice.
  coder.range = width >> (16 - 8 * bytes);
  coder.position += bytes;
  return symbol;
}

void SpeechCodec_RangeDecodeMulti(SpeechRangeCoder& coder, std::span<const SymbolModel> models, int32_t* symbols) {
  for (const SymbolModel& model : models) *symbols++ = SpeechCodec_RangeDecode(coder, model);
}

StreamLength SpeechCodec_RangeGetLength(const SpeechRangeCoder& coder) {
  // Two bits more than the interval's width asks for leave room for the rounding and the padding of the flush.
  const int bits = coder.position * 8 + SpeechCodec_Clz16(Wrap32(coder.range - 1)) + 2;
  return {bits, (bits + 7) / 8};
}

void SpeechCodec_RangeCheckAfterDecoding(SpeechRangeCoder& coder) {
  const StreamLength used = SpeechCodec_RangeGetLength(coder);
  const uint8_t padding = PaddingMask(used);
  // The length is tested first, so that the padding is only read from within the payload.
  if (used.bytes > coder.length || (coder.buffer[used.bytes - 1] & padding) != padding) {
    coder.error = kRangeEndCheckFailed;
  }
}

void SpeechCodec_RangeEncInit(SpeechRangeCoder& coder) {
  coder.length = kSpeechMaxPayloadBytes;
  coder.position = 0;
  coder.base = 0;
  coder.range = kCdfTotal;
  coder.error = kRangeOk;
}

void SpeechCodec_RangeEncode(SpeechRangeCoder& coder, int symbol, SymbolModel model) {
  if (coder.error != kRangeOk) return;

  uint32_t base = coder.base + coder.range * model.cdf[symbol];
  // The sum wraps at 32 bits, and a result below the old base shows that a carry went out.
  if (base < coder.base) PropagateCarry(coder);

  const uint32_t width = coder.range * static_cast<uint32_t>(model.cdf[symbol + 1] - model.cdf[symbol]);
  const int bytes = BytesToShift(width);
  for (int i = 0; i < bytes; ++i, base <<= 8) {
    if (!WriteByte(coder, base >> 24)) {
      coder.error = kRangeWriteBeyondBuffer;
      return;
    }
  }
  coder.base = base;
  coder.range = width >> (16 - 8 * bytes);
}

void SpeechCodec_RangeEncodeMulti(SpeechRangeCoder& coder, const int32_t* symbols,
                                  std::span<const SymbolModel> models) {
  for (const SymbolModel& model : models) SpeechCodec_RangeEncode(coder, *symbols++, model);
}

void SpeechCodec_RangeEncWrapUp(SpeechRangeCoder& coder) {
  const StreamLength used = SpeechCodec_RangeGetLength(coder);
  const int pending_bits = used.bits - coder.position * 8;

  // Round the base's top 24 bits up to the pending bits.
  const uint32_t unit = 1U << (24 - pending_bits);
  // With two pending bits the unit is 0x400000: a base of 0x12345678 gives 0x123456, then 0x523456
  // and, cut to the unit, 0x400000. The byte 0x40 is written and padded to 0x7F.
  const uint32_t rounded = ((coder.base >> 8) + unit) & ~(unit - 1);
  if (rounded >> 24) PropagateCarry(coder);

  WriteByte(coder, rounded >> 16);
  if (pending_bits > 8) WriteByte(coder, rounded >> 8);
  if (used.bytes <= coder.length) coder.buffer[used.bytes - 1] |= PaddingMask(used);
}

}  // namespace varadid::speech
