#pragma once

#include <atomic>
#include <type_traits>

namespace varadid {

/// Makes `maximum` at least `value`, whatever other threads do meanwhile, and returns what it then holds.
template <typename T>
T RaiseTo(std::atomic<T>& maximum, std::type_identity_t<T> value) {
  T current = maximum.load();
  while (current < value) {
    if (maximum.compare_exchange_weak(current, value)) return value;
  }
  return current;
}

}  // namespace varadid
