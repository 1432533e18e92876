#pragma once

#include <vector>

namespace vozerididozirar {

/// The latest voice probabilities and their mean. Age 0 is the newest.
class ProbabilityRing {
 public:
  explicit ProbabilityRing(int size) : values_(size) {}

  void Insert(double value);
  /// 0 while it is empty.
  double Mean() const { return count_ > 0 ? sum_ / count_ : 0; }

  /// 0, or -1 for an age that is not held.
  int Get(int age, double* value) const;
  int Set(int age, double value);

  /// When the newest value is below `threshold`, zeroes it, and with it a burst of up to `width` values that it ends.
  void RemoveTransient(int width, double threshold);

 private:
  int size() const { return static_cast<int>(values_.size()); }
  bool Holds(int age) const { return age >= 0 && age < count_; }
  int IndexOf(int age) const { return (next_ - 1 - age + size()) % size(); }

  std::vector<double> values_;
  int count_ = 0;
  int next_ = 0;
  double sum_ = 0;
};

}  // namespace vozerididozirar
