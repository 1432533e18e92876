/*
 * Keeps a running sum in step with a ring of values: Insert and RemoveTransient both write through
 * Set, which subtracts what it overwrites.
 */
#include "processing/agc/probability_ring.h"

#include <algorithm>
#include <utility>

namespace vozerididozirar {

void ProbabilityRing::Insert(double value) {
  next_ = (next_ + 1) % size();
  count_ = std::min(count_ + 1, size());
  Set(0, value);
}

int ProbabilityRing::Get(int age, double* value) const {
  if (!Holds(age)) return -1;
  *value = values_[IndexOf(age)];
  return 0;
}

int ProbabilityRing::Set(int age, double value) {
  if (!Holds(age)) return -1;
  sum_ += value - std::exchange(values_[IndexOf(age)], value);
  return 0;
}

void ProbabilityRing::RemoveTransient(int width, double threshold) {
  if (count_ < std::min(width + 2, size())) return;
  const auto is_low = [&](int age) { return Holds(age) && values_[IndexOf(age)] < threshold; };
  if (!is_low(0)) return;
  // With a width of 3 the search starts at age 4. If ages 1 to 4 are all high, it ends at 0 and
  // only the newest value is cleared.
  int age = width + 1;
  while (age > 0 && !is_low(age)) --age;
  for (; age >= 0; --age) Set(age, 0);
}

}  // namespace vozerididozirar
