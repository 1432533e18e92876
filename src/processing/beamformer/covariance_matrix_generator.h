#pragma once

#include "processing/beamformer/matrix.h"

namespace vozerididozirar {

/// Covariance matrices of a line of evenly spaced microphones. Each fills `mat`, which has a row and a column for every
/// channel; another size is a fatal error. Lengths are in metres, angles in radians from broadside.
class CovarianceMatrixGenerator {
 public:
  /// 1 - 2 * half_width on the diagonal.
  static void ScaledIdentity(int num_input_channels, float half_width, ComplexMatrix* mat);

  /// Sound that arrives evenly from within `half_width` of broadside.
  static void GapMatrix(float wave_number, int num_input_channels, float spacing, float half_width, ComplexMatrix* mat);

  /// Sound that arrives from all round, but for that gap.
  static void DiffuseNoiseMatrix(float wave_number, float num_input_channels, float spacing, float half_width,
                                 ComplexMatrix* mat);

  /// The phase of a plane wave at each microphone. Here `mat` has a single row.
  static void SteeringVector(int frequency_bin, int fft_size, int rate_hz, float sound_speed, float spacing,
                             int num_input_channels, float sine_of_angle, ComplexMatrix* mat);

  /// A plane wave from `angle`.
  static void SteeringCovariance(float sound_speed, float angle, int frequency_bin, int fft_size, int bin_count,
                                 int rate_hz, int num_input_channels, float spacing, ComplexMatrix* mat);
};

}  // namespace vozerididozirar
