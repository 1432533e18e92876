/*
 * Checks the covariance matrix generators and the matrix arithmetic against values worked out
 * independently in double precision. Generators and operations write into a matrix that the caller
 * has already sized, and one element-wise helper then compares it with a formula for row i, column
 * j. Expected values come from closed forms, small hand-worked products or plain loops. The last
 * test covers the size checks, which end the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "processing/beamformer/covariance_matrix_generator.h"

namespace vozerididozirar {
namespace {

using Generator = CovarianceMatrixGenerator;

// `expected` may return a real or a complex double, as either can be subtracted from a complex
// one. The magnitude of the difference covers the real and imaginary parts together, and a
// mismatch doesn't stop the loop, so each wrong element is reported.
template <typename Function>
void ExpectElements(const Matrix& matrix, Function expected) {
  for (int i = 0; i < matrix.num_rows(); ++i) {
    for (int j = 0; j < matrix.num_columns(); ++j) {
      EXPECT_LT(std::abs(std::complex<double>(matrix[i][j]) - expected(i, j)), 1e-5) << i << ", " << j;
    }
  }
}

TEST(CovarianceMatrices, MatchTheirClosedForms) {
  // One matrix serves all the generators, so each must overwrite all nine elements, zeros
  // included; a value left from the step before would fail.
  ComplexMatrix matrix(3, 3);
  // Bin 32 of 256 at 16000 Hz is 2000 Hz, and 0.05 * sin(pi / 6) gives the 0.025 in the expected
  // phase.
  Generator::SteeringCovariance(340, std::numbers::pi_v<float> / 6, 32, 256, 129, 16000, 3, 0.05f, &matrix);
  ExpectElements(matrix,
                 [](int i, int j) { return std::polar(1.0, (j - i) * 0.025 * 2 * std::numbers::pi * 2000 / 340); });

  Generator::ScaledIdentity(3, 0.1f, &matrix);
  ExpectElements(matrix, [](int i, int j) { return i == j ? 0.8 : 0; });

  // With x = 20 * 0.05 * |i - j|, the entries are 2 * sin(0.1 * x) / x. The diagonal, where x is
  // 0, takes the limit 0.2.
  const double gap[] = {0.2, 2 * std::sin(0.1), std::sin(0.2)};
  Generator::GapMatrix(20, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [&](int i, int j) { return gap[std::abs(i - j)]; });

  // The Bessel function J0 at 0, 1 and 2.
  const double bessel[] = {1, 0.7651976866, 0.2238907791};
  Generator::DiffuseNoiseMatrix(20, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [&](int i, int j) { return bessel[std::abs(i - j)] - gap[std::abs(i - j)]; });

  // At wave number 0 every element takes the diagonal's value, 1 - 0.2, with no division by zero.
  Generator::DiffuseNoiseMatrix(0, 3, 0.05f, 0.1f, &matrix);
  ExpectElements(matrix, [](int, int) { return 0.8; });
}

TEST(Matrix, MayBeItsOwnOperand) {
  ComplexMatrix matrix(2, 2);
  matrix.Generate([](int i, int j) { return static_cast<float>(1 + 2 * i + j); });
  // {{1, 2}, {3, 4}} squared is {{7, 10}, {15, 22}}. Results written over operands still being
  // read would spoil this, and the unequal 10 and 15 show whether the transpose took place.
  matrix.Multiply(matrix, matrix);
  matrix.Transpose(matrix);
  const double expected[2][2] = {{7, 15}, {10, 22}};
  ExpectElements(matrix, [&](int i, int j) { return expected[i][j]; });
}

TEST(Matrix, KeepsRowsAndColumnsApartInEachOperation) {
  ComplexMatrix a(2, 3), b(3, 2), product(2, 2), transposed(3, 2);
  const auto a_at = [](int i, int j) { return std::complex<double>(1 + i + 2 * j, i - j); };
  const auto b_at = [](int i, int j) { return std::complex<double>(3 - i * j, 1 + i + 3 * j); };
  a.Generate([&](int i, int j) { return std::complex<float>(a_at(i, j)); });
  b.Generate([&](int i, int j) { return std::complex<float>(b_at(i, j)); });
  product.Multiply(a, b);
  ExpectElements(product, [&](int i, int j) {
    std::complex<double> sum;
    for (int k = 0; k < 3; ++k) sum += a_at(i, k) * b_at(k, j);
    return sum;
  });
  transposed.Transpose(a);
  ExpectElements(transposed, [&](int i, int j) { return a_at(j, i); });
  transposed.Subtract(b);
  ExpectElements(transposed, [&](int i, int j) { return a_at(j, i) - b_at(i, j); });
  // The imaginary parts here are -1 - 2i - 2j, never zero, so an element left unconjugated would
  // show.
  transposed.PointwiseConjugate();
  ExpectElements(transposed, [&](int i, int j) { return std::conj(a_at(j, i) - b_at(i, j)); });
}

TEST(MatrixDeathTest, StopsAtAWrongSize) {
  // Each call below breaks the one condition its message names, so the shapes matter: 2x3 times
  // 3x2 passes the inner check, leaving only the destination's size wrong.
  ComplexMatrix two_by_three(2, 3), three_by_two(3, 2), square(2, 2), row(1, 3), column(3, 1);
  EXPECT_DEATH(Generator::ScaledIdentity(2, 0, &two_by_three), "num_input_channels == mat->num_columns");
  EXPECT_DEATH(Generator::ScaledIdentity(3, 0, &two_by_three), "num_input_channels == mat->num_rows");
  EXPECT_DEATH(Generator::GapMatrix(20, 3, 0.05F, 0.1F, &square), "num_input_channels == mat->num_rows");
  EXPECT_DEATH(Generator::DiffuseNoiseMatrix(20, 3, 0.05F, 0.1F, &square), "num_input_channels == mat->num_rows");
  EXPECT_DEATH(Generator::SteeringCovariance(340, 0.5F, 32, 256, 129, 16000, 3, 0.05F, &square),
               "num_input_channels == mat->num_rows");
  EXPECT_DEATH(Generator::SteeringVector(32, 256, 16000, 340, 0.05F, 3, 0.5F, &column), "1 == mat->num_rows");
  EXPECT_DEATH(Generator::SteeringVector(32, 256, 16000, 340, 0.05F, 2, 0.5F, &row),
               "num_input_channels == mat->num_columns");
  EXPECT_DEATH(two_by_three.Multiply(two_by_three, two_by_three), "lhs.num_columns_ == rhs.num_rows_");
  EXPECT_DEATH(three_by_two.Multiply(two_by_three, three_by_two), "num_rows_ == lhs.num_rows_");
  EXPECT_DEATH(two_by_three.Multiply(two_by_three, three_by_two), "num_columns_ == rhs.num_columns_");
  EXPECT_DEATH(two_by_three.Transpose(two_by_three), "operand.num_rows_ == num_columns_");
  EXPECT_DEATH(row.Transpose(ComplexMatrix(3, 2)), "operand.num_columns_ == num_rows_");
  EXPECT_DEATH(two_by_three.Subtract(three_by_two), "num_rows_ == operand.num_rows_");
  EXPECT_DEATH(two_by_three.Subtract(ComplexMatrix(2, 2)), "num_columns_ == operand.num_columns_");
}

}  // namespace
}  // namespace vozerididozirar
