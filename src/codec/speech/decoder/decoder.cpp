/*
 * Puts the public interface over the frame decoder. Each SpeechCodec_Decode call yields one frame,
 * resampled to the caller's rate, and the caller repeats it with the same packet while
 * `moreInternalFrames` is set. All memory between calls lies in the caller's state block, which
 * must be initialized first. Packet inspection and the search for a redundant copy instead parse
 * the packet with a temporary state, so they do not disturb a running decoder.
 */
#include <algorithm>
#include <new>
#include <type_traits>

#include "codec/speech/decoder/frame_decoder.h"
#include "codec/speech/speech_codec.h"

namespace varadid {
namespace {

using namespace speech;

constexpr int32_t kDecoderStateBytes = 13680;
// The caller allocates by the constant, so the state must not outgrow it; being trivially
// copyable, it can be duplicated byte by byte.
static_assert(sizeof(SpeechDecState) <= kDecoderStateBytes && std::is_trivially_copyable_v<SpeechDecState>);

constexpr int32_t kMinApiRateHz = 8000;
constexpr int32_t kMaxApiRateHz = 48000;

/// After this many active frames without a redundant copy, none is expected any more.
constexpr int kRedundancyPatience = 10;

// After a failed frame `bytesLeft` is 0, so the rest of that packet is given up here.
bool AnotherFrameFollows(const SpeechDecState& state) {
  return state.bytesLeft > 0 && state.frameTermination == kSpeechFrameMore &&
         state.framesDecoded < kSpeechMaxFramesPerPacket;
}

/// How many packets back the appended copy belongs; 0 without one.
int RedundancyOffset(const SpeechDecState& state) { return std::max(state.frameTermination - kSpeechFrameMore, 0); }

// The packet's totals are settled only after its last frame; until then the values of the previous
// packet stand.
void TrackPacket(SpeechDecState& state) {
  state.moreInternalFrames = AnotherFrameFollows(state);
  if (state.moreInternalFrames) return;
  state.framesInPacket = state.framesDecoded;

  if (!state.vadFlag) return;  // Only speech gets a redundant copy, so silence tells nothing.
  if (RedundancyOffset(state) > 0) {
    // The offset is kept across packets without a copy and is dropped only at the eleventh such
    // active one in a row.
    state.inbandFecOffset = RedundancyOffset(state);
    state.framesWithoutRedundancy = 0;
  } else if (state.frameTermination == kSpeechFrameLast) {
    state.framesWithoutRedundancy = addPosSat32(state.framesWithoutRedundancy, 1);
    if (state.framesWithoutRedundancy > kRedundancyPatience) state.inbandFecOffset = 0;
  }
}

int Deliver(SpeechDecState& state, int32_t api_rate_hz, const int16_t* frame, int16_t* out) {
  int result = kSpeechOk;
  // Setting up the resampler only on a change lets its memory run on across frames. The previous
  // rates start at zero, so the first delivery always sets it up.
  if (state.internalRateKhz != state.prevInternalRateKhz || api_rate_hz != state.prevApiSampleRate) {
    result = SpeechCodec_ResamplerInit(state.resampler, state.internalRateKhz * 1000, api_rate_hz);
    state.prevInternalRateKhz = state.internalRateKhz;
    state.prevApiSampleRate = api_rate_hz;
  }
  return result + SpeechCodec_Resample(state.resampler, out, frame, state.frameLength);
}

/// Walks through the frames of a packet without making sound.
class PacketReader {
 public:
  PacketReader(const uint8_t* in, int in_bytes) { SpeechCodec_RangeDecInit(state_.rangeCoder, in, in_bytes); }

  /// Reads to the packet's last frame, noting each in `toc`; false when the packet is corrupt.
  bool ReadFrames(SpeechPacketToc& toc) {
    do {
      // No SpeechDec_InitState is needed: the first frame carries the rate, and reading it sets
      // the geometry of the zeroed state.
      SpeechDec_DecodeParameters(state_, frame_, false);
      if (state_.rangeCoder.error != kRangeOk) return false;
      toc.voiceActivity[state_.framesDecoded] = state_.vadFlag;
      toc.signalType[state_.framesDecoded] = frame_.signalType;
      // The count is the index into `toc` and also tells the next read that it is not the packet's
      // first frame, so it rises only after the entries are written.
      ++state_.framesDecoded;
    } while (AnotherFrameFollows(state_));

    toc.framesInPacket = state_.framesDecoded;
    toc.internalRateKhz = state_.internalRateKhz;
    toc.redundancy = RedundancyOffset(state_);
    // A last frame that still announces another means the bytes or the allowed frame count ran out
    // first, which counts as corrupt.
    return state_.frameTermination != kSpeechFrameMore;
  }

  int bytes_left() const { return state_.bytesLeft; }

 private:
  SpeechDecState state_{};
  SpeechDecFrame frame_{};
};

}  // namespace

const char* SpeechCodec_GetVersion() { return "1.0"; }

int SpeechCodec_GetDecoderSize(int32_t* bytes) {
  *bytes = kDecoderStateBytes;
  return kSpeechOk;
}

// Builds the state inside the caller's memory, which must be suitably aligned and at least as
// large as SpeechCodec_GetDecoderSize reports. The caller keeps ownership.
int SpeechCodec_InitDecoder(void* state) { return SpeechDec_InitState(*new (state) SpeechDecState); }

int SpeechCodec_Decode(void* state, SpeechDecoderControl* control, int lost_flag, const uint8_t* in, int in_bytes,
                       int16_t* out, int* out_samples) {
  SpeechDecState& decoder = *static_cast<SpeechDecState*>(state);
  *out_samples = 0;
  int result = kSpeechOk;
  bool lost = lost_flag != 0;
  // Only a call that starts a packet resets the count and checks the size; later calls go on
  // inside the packet already begun.
  if (!decoder.moreInternalFrames) {
    decoder.framesDecoded = 0;
    if (!lost && in_bytes > kSpeechMaxPayloadBytes) {
      // An oversized packet is handled as a loss, so the caller gets concealed sound along with
      // the error code.
      lost = true;
      result = kSpeechPayloadTooLarge;
    }
  }

  std::array<int16_t, kMaxFrameLength> frame;
  int bytes_used = 0;
  result += SpeechDec_DecodeFrame(decoder, frame.data(), in, in_bytes, lost, bytes_used);
  // A lost frame uses no bytes and leaves the packet bookkeeping alone.
  if (bytes_used != 0) TrackPacket(decoder);

  const int32_t api_rate_hz = control->apiSampleRate;
  if (api_rate_hz < kMinApiRateHz || api_rate_hz > kMaxApiRateHz) return kSpeechBadDecoderRate;
  result += Deliver(decoder, api_rate_hz, frame.data(), out);

  *out_samples = control->frameSamples = api_rate_hz * kFrameMs / 1000;
  control->framesPerPacket = decoder.framesInPacket;
  control->moreInternalFrames = decoder.moreInternalFrames;
  control->inbandFecOffset = decoder.inbandFecOffset;
  return result;
}

void SpeechCodec_GetPacketToc(const uint8_t* in, int in_bytes, SpeechPacketToc* toc) {
  *toc = {};
  // A failed read may have filled some entries already, so the table is cleared again before it is
  // marked corrupt.
  if (PacketReader(in, in_bytes).ReadFrames(*toc)) return;
  *toc = {};
  toc->corrupt = 1;
}

void SpeechCodec_GetRedundantFrame(const uint8_t* in, int in_bytes, int lost_offset, uint8_t* out, int* out_bytes) {
  *out_bytes = 0;
  if (lost_offset != 1 && lost_offset != 2) return;

  PacketReader reader(in, in_bytes);
  SpeechPacketToc toc{};
  if (!reader.ReadFrames(toc) || toc.redundancy != lost_offset) return;
  *out_bytes = reader.bytes_left();
  // The copy is whatever follows the range-coded frames: with 60 bytes and 20 left, bytes 40 to 59
  // go out. `out` must have room for them.
  std::copy(in + in_bytes - *out_bytes, in + in_bytes, out);
}

}  // namespace varadid
