#include "device/keyboard.h"

#include <windows.h>

namespace vozerididozirar {

bool AnyKeyPressedSinceLastPoll() {
  // From the space bar to just below Num Lock.
  constexpr int kFirstKey = 0x20;
  constexpr int kLastKey = 0x8F;
  constexpr int kPressedSinceLastQuery = 1;

  // Every key is asked, because asking is what clears its bit.
  int states = 0;
  for (int key = kFirstKey; key <= kLastKey; ++key) states |= GetAsyncKeyState(key);
  return (states & kPressedSinceLastQuery) != 0;
}

}  // namespace vozerididozirar
