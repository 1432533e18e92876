#pragma once

// The whole fixed-point signal library. Its functions are re-entrant, allocate nothing per call and, unless they say
// otherwise, trust their arguments. Every filter state belongs to the caller.

#include "signal/fixed_point.h"
#include "signal/resampler/siglib_resample.h"
#include "signal/siglib_fft.h"
#include "signal/siglib_filter.h"
#include "signal/siglib_init.h"
#include "signal/siglib_lpc.h"
#include "signal/siglib_math.h"
#include "signal/siglib_random.h"
#include "signal/siglib_vector.h"
