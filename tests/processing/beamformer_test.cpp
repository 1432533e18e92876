#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "processing/beamformer/covariance_matrix_generator.h"

namespace vozerididozirar {
namespace {

using Generator = CovarianceMatrixGenerator;

template <typename Function>
void ExpectElements(const Matrix& matrix, Function expected) {
  for (int i = 0; i < matrix.num_rows(); ++i) {
    for (int j = 0; j < matrix.num_columns(); ++j) {
      EXPECT_LT(std::abs(std::complex<double>(matrix[i][j]) - expected(i, j)), 1e-5) << i << ", " << j;
    }
  }
}

TEST(CovarianceMatrices, MatchTheirClosedForms) {
  ComplexMatrix matrix(3, 3);
  Generator::SteeringCovariance(340, std::numbers::pi_v<float> / 6, 32, 256, 129, 16000, 3, 0.05f, &matrix);
  ExpectElements(matrix,
                 [](int i, int j) { return std::polar(1.0, (j - i) * 0.025 * 2 * std::numbers::pi * 2000 / 340); });

  Generator::ScaledIdentity(3, 0.1f, &matrix);
  ExpectElements(matrix, [](int i, int j) { return i == j ? 0.8 : 0; });

  const double gap[] = {0.2, 2 * std::sin(0.1), std::sin(0.2)};
  Generator::GapMatrix(20, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [&](int i, int j) { return gap[std::abs(i - j)]; });

  const double bessel[] = {1, 0.7651976866, 0.2238907791};
  Generator::DiffuseNoiseMatrix(20, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [&](int i, int j) { return bessel[std::abs(i - j)] - gap[std::abs(i - j)]; });

  Generator::DiffuseNoiseMatrix(0, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [](int, int) { return 0.8; });
}

TEST(Matrix, MayBeItsOwnOperand) {
  ComplexMatrix matrix(2, 2);
  matrix.Generate([](int i, int j) { return static_cast<float>(1 + 2 * i + j); });
  matrix.Multiply(matrix, matrix);
  matrix.Transpose(matrix);
  const double expected[2][2] = {{7, 15}, {10, 22}};
  ExpectElements(matrix, [&](int i, int j) { return expected[i][j]; });
}

TEST(MatrixDeathTest, StopsAtAWrongSize) {
  ComplexMatrix matrix(2, 3);
  EXPECT_DEATH(Generator::ScaledIdentity(2, 0, &matrix), "num_input_channels == mat->num_columns");
  EXPECT_DEATH(matrix.Multiply(matrix, matrix), "lhs.num_columns_ == rhs.num_rows_");
}

}  // namespace
}  // namespace vozerididozirar
