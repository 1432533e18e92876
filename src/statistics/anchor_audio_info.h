#pragma once

#include <ravoaudio/pack.h>

#include <array>
#include <cstdint>
#include <deque>

namespace varadid {

using Uint32List = std::deque<uint32_t>;

/// A count, then the items.
void PackUint32List(audioEnginePack::Pack& pack, const Uint32List& list);
/// Puts the items ahead of what `list` holds. A list that is cut short ends with one 0.
void UnpackUint32List(audioEnginePack::Unpack& unpack, Uint32List& list);

/// Second by second, the state of the audio at the anchor, where a stream comes from. Every list ends at `endTime`.
struct AnchorAudioInfo : audioEnginePack::Marshallable {
  void marshal(audioEnginePack::Pack& pack) const override;
  void unmarshal(audioEnginePack::Unpack& unpack) override;

  /// The anchor second of the first entry.
  uint32_t StartTime() const { return endTime - static_cast<uint32_t>(isMuted.size()) + 1; }
  size_t ShortestList() const;

  uint64_t streamId = 0;
  uint32_t endTime = 0;  ///< 0 while nothing is known.
  uint32_t delayMs = 0;
  Uint32List isMuted;
  Uint32List isInterrupted;
  Uint32List vadCount;   ///< Frames with voice.
  Uint32List energy;     ///< 0 and 0xFFFFFFFF both mean none.
  Uint32List vadEnable;  ///< The state of the anchor's voice detection.
};

/// In their order on the wire.
inline constexpr std::array kAnchorLists = {&AnchorAudioInfo::isMuted, &AnchorAudioInfo::isInterrupted,
                                            &AnchorAudioInfo::vadCount, &AnchorAudioInfo::energy,
                                            &AnchorAudioInfo::vadEnable};

}  // namespace varadid
