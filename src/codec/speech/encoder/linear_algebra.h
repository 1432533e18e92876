#pragma once

#include <array>
#include <cstdint>

#include "codec/speech/common/frame.h"

/// The least-squares problem of the long-term predictor. Its data matrix has a column for each tap: column j is the
/// `length` samples from `lagged + kLtpTaps - 1 - j` on.
namespace varadid::speech {

using TapVector = std::array<int32_t, kLtpTaps>;
using TapMatrix = std::array<TapVector, kLtpTaps>;

/// Every product is shifted right by `shift`, which is raised until `headroom` bits stay free.
TapMatrix SpeechEnc_CovarianceMatrix(const int16_t* lagged, int length, int headroom, int& shift);
TapVector SpeechEnc_CrossCorrelation(const int16_t* lagged, const int16_t* target, int length, int shift);

void SpeechEnc_AddDiagonal(TapMatrix& matrix, int32_t value);
void SpeechEnc_ScaleMatrixQ26(TapMatrix& matrix, int32_t factor_q26);  ///< Gives Q18.

/// Solves a symmetric system; the solution is in Q16. Raises the diagonal of a matrix that is nearly singular.
TapVector SpeechEnc_LdlSolve(TapMatrix& matrix, const TapVector& right_side);

/// energy - 2 b' cross + b' covariance b, at least 1.
int32_t SpeechEnc_QuadraticResidual(const LtpTapsQ14& taps_q14, const TapMatrix& covariance, const TapVector& cross,
                                    int32_t energy);

}  // namespace varadid::speech
