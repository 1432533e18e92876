/*
 * Packs and unpacks the per-second record of an anchor's audio as three fixed fields followed by
 * the lists of kAnchorLists, in an order that both directions must share.
 */
#include "statistics/anchor_audio_info.h"

#include <algorithm>

namespace varadid {

using audioEnginePack::Pack;
using audioEnginePack::Unpack;

void PackUint32List(Pack& pack, const Uint32List& list) {
  pack.pushUint32(static_cast<uint32_t>(list.size()));
  for (const uint32_t item : list) pack.pushUint32(item);
}

void UnpackUint32List(Unpack& unpack, Uint32List& list) {
  // The count comes from outside, so only the bytes that are really there decide how much is stored.
  Uint32List items;
  for (uint32_t count = unpack.popUint32(); count > 0; --count) {
    items.push_back(unpack.popUint32());
    // Otherwise a large count with nothing behind it would go on appending items.
    if (unpack.failed()) break;
  }
  list.insert(list.begin(), items.begin(), items.end());
}

void AnchorAudioInfo::marshal(Pack& pack) const {
  pack.pushUint64(streamId).pushUint32(endTime).pushUint32(delayMs);
  for (const auto list : kAnchorLists) PackUint32List(pack, this->*list);
}

// The fixed fields are replaced but the lists grow at the front, so an object that already holds
// entries keeps them behind the new ones.
void AnchorAudioInfo::unmarshal(Unpack& unpack) {
  streamId = unpack.popUint64();
  endTime = unpack.popUint32();
  delayMs = unpack.popUint32();
  for (const auto list : kAnchorLists) UnpackUint32List(unpack, this->*list);
}

size_t AnchorAudioInfo::ShortestList() const {
  return std::min({isMuted.size(), isInterrupted.size(), vadCount.size(), energy.size(), vadEnable.size()});
}

}  // namespace varadid
