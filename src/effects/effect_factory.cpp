/*
 * Maps a numeric effect type to the matching create function and returns the new object as an
 * IDSP; a number without a case, such as 1, gives null.
 */
#include "effects/effects.h"

namespace varadid {

IDSP* CreateDspByType(int type) {
  switch (type) {
    case kDspVoiceChanger:
      return CreateVoiceChanger();
    case kDspReverb:
      return CreateReverb();
    case kDspReverbEx:
      return CreateReverbEx();
    case kDspEqualizer:
      return CreateEqualizer();
    case kDspCompressor:
      return CreateCompressor();
    case kDspBeatTracker:
      return CreateBeatTracker();
    case kDspAccelerate:
      return CreateCAudioAccelerate();
    default:
      return nullptr;
  }
}

}  // namespace varadid
