#include "effects/effects.h"

namespace varadid {

IDSP* CreateDspByType(int type) {
  switch (type) {
    case kDspAccelerate:
      return CreateCAudioAccelerate();
    default:
      return nullptr;
  }
}

}  // namespace varadid
