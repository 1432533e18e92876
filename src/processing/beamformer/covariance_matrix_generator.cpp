/*
 * Fills matrices from closed formulas for microphones in an even line, where the phase between two
 * of them depends only on how far apart they are. The diffuse noise matrix is a Bessel term less
 * the gap matrix, and the steering covariance is the product of a steering vector and its
 * conjugate. Sizes are checked before anything is written to the caller's matrix.
 */
#include "processing/beamformer/covariance_matrix_generator.h"

#include <cmath>
#include <numbers>

#include "system/checks.h"

namespace vozerididozirar {
namespace {

void CheckSquare(int num_input_channels, const ComplexMatrix* mat) {
  RAVO_CHECK_EQ(num_input_channels, mat->num_rows());
  RAVO_CHECK_EQ(num_input_channels, mat->num_columns());
}

}  // namespace

void CovarianceMatrixGenerator::ScaledIdentity(int num_input_channels, float half_width, ComplexMatrix* mat) {
  CheckSquare(num_input_channels, mat);
  mat->Generate([=](int row, int column) { return row == column ? 1 - 2 * half_width : 0; });
}

void CovarianceMatrixGenerator::GapMatrix(float wave_number, int num_input_channels, float spacing, float half_width,
                                          ComplexMatrix* mat) {
  CheckSquare(num_input_channels, mat);
  mat->Generate([=](int row, int column) {
    const float phase = static_cast<float>(column - row) * wave_number * spacing;
    // On the diagonal the phase is 0 and the quotient would be 0 / 0. Its limit is used instead:
    // sin(p * h) / p tends to h, which gives 2 * h.
    return phase == 0 ? 2 * half_width : 2 * std::sin(phase * half_width) / phase;
  });
}

void CovarianceMatrixGenerator::DiffuseNoiseMatrix(float wave_number, float num_input_channels, float spacing,
                                                   float half_width, ComplexMatrix* mat) {
  // The count arrives as a float and loses any fraction here, so 4.0 gives 4 channels.
  const int channels = static_cast<int>(num_input_channels);
  CheckSquare(channels, mat);
  mat->Generate([=](int row, int column) {
    const float phase = static_cast<float>(column - row) * wave_number * spacing;
    // The library function takes no negative argument, and J0 is even, so the absolute value
    // changes nothing. J0(0) is 1, which leaves 1 - 2 * half_width on the diagonal after the
    // subtraction, as in ScaledIdentity.
    return static_cast<float>(std::cyl_bessel_j(0, double{std::abs(phase)}));
  });
  ComplexMatrix gap(channels, channels);
  GapMatrix(wave_number, channels, spacing, half_width, &gap);
  mat->Subtract(gap);
}

void CovarianceMatrixGenerator::SteeringVector(int frequency_bin, int fft_size, int rate_hz, float sound_speed,
                                               float spacing, int num_input_channels, float sine_of_angle,
                                               ComplexMatrix* mat) {
  RAVO_CHECK_EQ(1, mat->num_rows());
  RAVO_CHECK_EQ(num_input_channels, mat->num_columns());
  // Divides as floats, since integers would give 0 for bins below fft_size. Bin 32 of 256 at 16000
  // Hz is 2000 Hz.
  const float frequency_hz =
      static_cast<float>(frequency_bin) / static_cast<float>(fft_size) * static_cast<float>(rate_hz);
  mat->Generate([=](int /*row*/, int channel) {
    const float extra_path = static_cast<float>(channel) * spacing * sine_of_angle;
    // Channel 0 is the reference and is always 1. The others only turn in phase, with a magnitude
    // of 1.
    return Matrix::Element(std::polar(1.0, -extra_path * 2 * std::numbers::pi * frequency_hz / sound_speed));
  });
}

void CovarianceMatrixGenerator::SteeringCovariance(float sound_speed, float angle, int frequency_bin, int fft_size,
                                                   int /*bin_count*/, int rate_hz, int num_input_channels,
                                                   float spacing, ComplexMatrix* mat) {
  CheckSquare(num_input_channels, mat);
  ComplexMatrix row(1, num_input_channels);
  SteeringVector(frequency_bin, fft_size, rate_hz, sound_speed, spacing, num_input_channels, std::sin(angle), &row);
  ComplexMatrix column(num_input_channels, 1);
  // Must happen before the conjugation, so that only the row is conjugated. Element [i][j] is then
  // s[i] * conj(s[j]), and the diagonal is 1.
  column.Transpose(row);
  row.PointwiseConjugate();
  mat->Multiply(column, row);
}

}  // namespace vozerididozirar
