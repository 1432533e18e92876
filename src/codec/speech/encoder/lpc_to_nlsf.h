#pragma once

#include "codec/speech/common/frame.h"

namespace varadid::speech {

/// Finds the roots of the filter's symmetric and antisymmetric halves, which take turns on the unit circle. A filter
/// whose roots cannot be told apart is widened; in the end the answer is a flat spectrum.
Nlsfs SpeechEnc_LpcToNlsf(WideLpc lpc_q16, int order);

}  // namespace varadid::speech
