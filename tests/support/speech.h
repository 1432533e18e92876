#pragma once

#include "support/signals.h"

namespace test {

enum class Talker {
  kReader,  ///< 25 s of a novel read aloud, with few pauses.
  kPlayer,  ///< 10 s of another voice naming playing cards, with pauses.
  kCaller,  ///< 4 s of a third voice saying numbers.
};

/// Real mono speech, recorded at 16 kHz, at an RMS of 3000. It repeats when more is asked for than there is.
Pcm Speech(int rate_hz, double seconds, Talker talker = Talker::kReader);

}  // namespace test
