/*
 * Does the matrix arithmetic, with sizes checked first. Transpose, Multiply and PointwiseConjugate
 * go through Generate, which collects its results apart before it replaces the elements, while
 * Subtract can work in place because each element needs only its own counterpart.
 */
#include "processing/beamformer/matrix.h"

#include "system/checks.h"

namespace vozerididozirar {

Matrix::Matrix(int rows, int columns) : num_rows_(rows), num_columns_(columns) {
  // A negative size would turn into a huge size_t below. Zero is allowed and gives an empty
  // matrix.
  RAVO_CHECK(rows >= 0 && columns >= 0);
  elements_.resize(static_cast<size_t>(rows) * columns);
  // Gets its full size here, so that the copy in Generate fits without allocating.
  scratch_.resize(elements_.size());
}

void Matrix::Transpose(const Matrix& operand) {
  RAVO_CHECK_EQ(operand.num_rows_, num_columns_);
  RAVO_CHECK_EQ(operand.num_columns_, num_rows_);
  Generate([&](int row, int column) { return operand[column][row]; });
}

void Matrix::Subtract(const Matrix& operand) {
  RAVO_CHECK_EQ(num_rows_, operand.num_rows_);
  RAVO_CHECK_EQ(num_columns_, operand.num_columns_);
  for (size_t i = 0; i < elements_.size(); ++i) elements_[i] -= operand.elements_[i];
}

void Matrix::Multiply(const Matrix& lhs, const Matrix& rhs) {
  RAVO_CHECK_EQ(lhs.num_columns_, rhs.num_rows_);
  RAVO_CHECK_EQ(num_rows_, lhs.num_rows_);
  RAVO_CHECK_EQ(num_columns_, rhs.num_columns_);
  Generate([&](int row, int column) {
    Element sum;
    for (int k = 0; k < lhs.num_columns_; ++k) sum += lhs[row][k] * rhs[k][column];
    return sum;
  });
}

void ComplexMatrix::PointwiseConjugate() {
  Generate([this](int row, int column) { return std::conj((*this)[row][column]); });
}

}  // namespace vozerididozirar
