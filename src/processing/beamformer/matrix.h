#pragma once

#include <complex>
#include <vector>

namespace vozerididozirar {

/// A matrix of a fixed size that starts as zeros. No operation allocates, and an operand may be the matrix itself.
/// Sizes that do not match are a fatal error.
class Matrix {
 public:
  using Element = std::complex<float>;

  Matrix(int rows, int columns);
  virtual ~Matrix() = default;

  int num_rows() const { return num_rows_; }
  int num_columns() const { return num_columns_; }

  /// `matrix[row][column]`.
  Element* operator[](int row) { return elements_.data() + row * num_columns_; }
  const Element* operator[](int row) const { return elements_.data() + row * num_columns_; }

  /// Sets each element to `element_at(row, column)`, which sees the matrix as it was before.
  template <typename Function>
  void Generate(Function element_at) {
    for (int row = 0; row < num_rows_; ++row) {
      for (int column = 0; column < num_columns_; ++column) {
        scratch_[row * num_columns_ + column] = element_at(row, column);
      }
    }
    elements_ = scratch_;
  }

  /// Becomes the transpose of `operand`.
  void Transpose(const Matrix& operand);
  void Subtract(const Matrix& operand);
  /// Becomes the product.
  void Multiply(const Matrix& lhs, const Matrix& rhs);

 private:
  int num_rows_;
  int num_columns_;
  std::vector<Element> elements_;  // Row after row.
  std::vector<Element> scratch_;
};

class ComplexMatrix : public Matrix {
 public:
  using Matrix::Matrix;

  void PointwiseConjugate();
};

}  // namespace vozerididozirar
