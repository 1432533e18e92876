/*
 * Decodes a stream frame by frame and helps the caller find where a frame begins. Once header, CRC
 * and side information are read, the main data is appended to a ring, because a frame may start in
 * bytes of earlier ones; from there it becomes spectra, then interleaved samples. The ring, scale
 * factors, overlap and synthesis history live on in the state, so Mp3Dec_Init must come first.
 * Missing or damaged main data gives a silent frame instead of an error.
 */
#include "codec/mp3/mp3_decoder.h"

#include <algorithm>
#include <new>
#include <optional>

#include "codec/mp3/huffman.h"
#include "codec/mp3/hybrid.h"
#include "codec/mp3/requantize.h"
#include "codec/mp3/stereo.h"
#include "codec/mp3/synthesis.h"

namespace varadid {
namespace mp3 {

/// The main data of the last frames, of which a frame may use up to 511 bytes that they left over.
class Reservoir {
 public:
  // The old bytes stay in the ring, but with nothing unread, no main_data_begin above 0 can reach
  // them.
  void Clear() { write_offset_ = unread_bytes_ = 0; }

  /// Appends a frame's own main data. Gives a cursor at its first granule, unless that lies in bytes which never came
  /// or have been used. The frame counts as having used nothing until Consume says otherwise.
  std::optional<Mp3DecBits> Mp3Dec_FillReservoir(const uint8_t* bytes, int32_t count, int32_t main_data_begin) {
    // Needs `count` to be at most kBytes. At offset 8000, 400 bytes split into 192 before the end
    // of the ring and 208 at its start.
    const int32_t before_wrap = std::min(count, kBytes - write_offset_);
    std::copy_n(bytes, before_wrap, ring_.begin() + write_offset_);
    std::copy_n(bytes + before_wrap, count - before_wrap, ring_.begin());

    // Cursors count from one turn of the ring earlier, so that they can step back.
    const int32_t frame_start = kBytes + write_offset_;
    // Tested before this frame's own bytes are counted, since main_data_begin reaches back over
    // earlier ones. From offset 8000, 100 bytes back is 8192 + 8000 - 100 = 16092, byte 7900 of
    // the ring.
    const bool available = main_data_begin <= unread_bytes_;
    frame_end_ = frame_start + count;
    write_offset_ = frame_end_ % kBytes;
    unread_bytes_ = std::min(unread_bytes_ + count, kBytes);
    if (!available) return std::nullopt;
    return Mp3DecBits{ring_.data(), kBytes, static_cast<uint32_t>(frame_start - main_data_begin) * 8, kBytes - 1};
  }

  void Consume(const Mp3DecBits& cursor) {
    // A byte that was begun counts as used: 81 bits make 11 bytes.
    unread_bytes_ = frame_end_ - static_cast<int32_t>(cursor.used_bits + 7) / 8;
  }

 private:
  static constexpr int32_t kBytes = 8192;

  std::array<uint8_t, kBytes> ring_;
  int32_t write_offset_;
  int32_t frame_end_;
  int32_t unread_bytes_;  // Negative after a frame that claimed more than there was.
};

}  // namespace mp3

using namespace mp3;

struct Mp3DecState {
  std::array<Mp3DecChannel, 2> channels;
  std::array<ScaleFactors, 2> scale_factors;
  SideInfo side;
  Reservoir reservoir;
};

namespace {

constexpr int32_t kStateBytes = 27676;
// The caller is told a constant size, so whatever is added to the state must still fit it.
static_assert(sizeof(Mp3DecState) <= kStateBytes);

// A null buffer or a negative length counts as empty input, and a position outside the input moves
// to its nearest end.
Mp3DecBits InputCursor(const Mp3DecIo& io) {
  const int32_t length = io.inputBuffer ? std::max(io.inputLength, 0) : 0;
  return {io.inputBuffer, static_cast<uint32_t>(length),
          static_cast<uint32_t>(std::clamp(io.inputUsed, 0, length)) * 8};
}

void ClearSynthesisHistory(Mp3DecState& state) {
  for (Mp3DecChannel& channel : state.channels) std::fill(channel.ring.begin() + kLines, channel.ring.end(), 0);
}

void ReadSpectra(Mp3DecState& state, const Header& header, int granule, Mp3DecBits& bits) {
  auto& infos = state.side.granules[granule];
  ScaleFactors limits{};
  for (int index = 0; index < header.channels(); ++index) {
    Mp3DecChannel& channel = state.channels[index];
    ScaleFactors& factors = state.scale_factors[index];
    // Taken before the scale factors, because part2_3_length covers them too. Mp3Dec_HuffmanDecode
    // then leaves the cursor where the next channel begins.
    const uint32_t start_bit = bits.used_bits;
    if (header.version == kMpeg1) {
      Mp3Dec_GetScaleFactors(factors, state.side, granule, index, bits);
    } else {
      Mp3Dec_GetLsfScaleFactors(factors, infos[index], index, header, limits, bits);
    }
    channel.used_lines = Mp3Dec_HuffmanDecode(channel.spectrum, infos[index], bits, start_bit, header);
    Mp3Dec_Requantize(channel.spectrum, factors, infos[index], channel.used_lines, header);
  }
  if (header.channels() == 1) return;

  auto& [left, right] = state.channels;
  // Stereo processing can put sound into both channels wherever one has some, so 300 and 120 used
  // lines become 300 for both.
  const int used_lines = left.used_lines = right.used_lines = std::max(left.used_lines, right.used_lines);
  const ScaleFactors& positions = state.scale_factors[1];
  if (header.version == kMpeg1) {
    Mp3Dec_StereoMpeg1(left.spectrum, right.spectrum, positions, infos[0], used_lines, header);
  } else {
    Mp3Dec_StereoLsf(left.spectrum, right.spectrum, positions, infos[0], infos[1], limits, used_lines, header);
  }
}

void SilenceSpectra(Mp3DecState& state) {
  for (Mp3DecChannel& channel : state.channels) {
    channel.spectrum.fill(0);
    channel.used_lines = 0;
  }
}

void Synthesise(Mp3DecChannel& channel, const GranuleInfo& info, const Header& header, int equalizer, int16_t* output) {
  const int used_lines = Mp3Dec_Reorder(channel.spectrum, info, channel.used_lines, header);
  const int used_subbands = Mp3Dec_Antialias(channel.spectrum, info, used_lines, header);
  // `mixed` counts whatever the block type, so the lowest sub-bands of a start or stop block can
  // keep the normal window as well.
  const int mixed_long_subbands = info.mixed ? header.mixed_long_lines() / kSubbandLines : 0;
  Mp3Dec_Imdct(channel.spectrum, channel.overlap, info.block_type, mixed_long_subbands, used_subbands);
  Mp3Dec_Synthesis(channel, header.channels(), equalizer, output);
}

/// Without main data, what is left of the previous frame dies away.
void DecodeGranules(Mp3DecState& state, const Header& header, std::optional<Mp3DecBits> main_data, const Mp3DecIo& io) {
  // The overlap is not cleared, so the first silent granule still plays the tail of the last
  // transform.
  if (!main_data) ClearSynthesisHistory(state);
  for (int granule = 0; granule < header.granules(); ++granule) {
    if (main_data) {
      ReadSpectra(state, header, granule, *main_data);
    } else {
      SilenceSpectra(state);
    }
    // In a stereo frame, granule 1 starts at sample 1152 for the first channel and 1153 for the
    // second.
    for (int index = 0; index < header.channels(); ++index) {
      Synthesise(state.channels[index], state.side.granules[granule][index], header, io.equalizer,
                 io.outputBuffer + granule * kLines * header.channels() + index);
    }
  }
  // Skipped for a silenced frame, whose bytes stay unread for later ones.
  if (main_data) state.reservoir.Consume(*main_data);
}

// Runs once a frame is decoded, so after a failure `inputUsed` is still where the caller left it.
void DescribeFrame(const Header& header, Mp3DecIo& io) {
  io.inputUsed = static_cast<int32_t>(header.offset) + header.frame_bytes();
  io.totalBits += static_cast<uint32_t>(io.inputUsed) * 8;
  io.version = static_cast<uint8_t>(header.version);
  io.sampleRate = header.rate_hz();
  io.bitRate = header.kbit_per_s();
}

}  // namespace

int32_t Mp3Dec_GetMemorySize() { return kStateBytes; }

void Mp3Dec_Init(Mp3DecIo* io, Mp3DecState* state) {
  io->totalBits = 0;
  io->inputLength = 0;
  io->inputUsed = 0;
  // The braces matter: Reservoir has no initialisers, and its counters start at 0 through them.
  new (state) Mp3DecState{};
}

void Mp3Dec_Reset(Mp3DecState* state) {
  for (Mp3DecChannel& channel : state->channels) channel.overlap.fill(0);
  ClearSynthesisHistory(*state);
  state->scale_factors = {};
  state->side = {};
  state->reservoir.Clear();
}

Mp3DecResult Mp3Dec_DecodeFrame(Mp3DecIo* io, Mp3DecState* state) {
  // The field is both room and result, so it is read before it is cleared. After a failure the
  // caller has to set it again.
  const int32_t room = io->outputBuffer ? io->outputSamples : 0;
  io->outputSamples = 0;

  Mp3DecBits input = InputCursor(*io);
  Header header;
  uint16_t crc;
  if (const Mp3DecResult result = Mp3Dec_DecodeHeader(input, header, crc); result != kMp3DecOk) return result;
  io->channels = static_cast<int16_t>(header.channels());
  const int32_t samples = header.granules() * kLines * header.channels();
  // This check and the next two come before anything changes the state, so a frame refused for
  // lack of room or input can be offered again.
  if (room < samples) return kMp3DecOutputTooSmall;
  if (header.layer != 3) return kMp3DecUnsupportedLayer;
  if (header.offset + header.frame_bytes() > input.length) return kMp3DecNotEnoughMainData;

  // Read even if it will not be checked, since the side information follows it.
  const int32_t sent_crc = header.has_crc ? Mp3Dec_GetBits(input, 16) : 0;
  if (const Mp3DecResult result = Mp3Dec_GetSideInfo(input, header, state->side, crc); result != kMp3DecOk) {
    return result;
  }
  const bool damaged = header.has_crc && io->crcCheck != 0 && crc != sent_crc;
  // Done for a damaged frame too, because later frames may reach back into its bytes.
  const std::optional<Mp3DecBits> main_data = state->reservoir.Mp3Dec_FillReservoir(
      input.buffer + input.used_bits / 8, Mp3Dec_MainDataSize(header), state->side.main_data_begin);

  DecodeGranules(*state, header, damaged ? std::nullopt : main_data, *io);
  DescribeFrame(header, *io);
  io->outputSamples = samples;
  return kMp3DecOk;
}

Mp3DecResult Mp3Dec_FindSync(Mp3DecIo* io, Mp3DecState* /*state*/) {
  Mp3DecBits input = InputCursor(*io);
  Header header;
  uint16_t crc;
  if (Mp3Dec_DecodeHeader(input, header, crc) == kMp3DecOk) {
    const uint32_t end = header.offset + header.frame_bytes();
    if (end > input.length) {
      // `inputLength` is kept here, so the caller can append to the input and ask again.
      io->frameLength = header.frame_bytes() + 3;
      return kMp3DecSyncLost;
    }
    input.used_bits = end * 8;
    if (end == input.length || AtSyncWord(input)) {
      io->inputUsed = static_cast<int32_t>(header.offset);
      return kMp3DecOk;
    }
  }
  // Reached when no header was accepted, or when the accepted one is not followed by another sync
  // word.
  io->inputLength = 0;
  return kMp3DecSyncLost;
}

}  // namespace varadid
