#pragma once

#include <functional>
#include <memory>

namespace vozerididozirar {

template <auto kFree>
struct CallsFree {
  void operator()(auto* record) const { std::invoke(kFree, record); }
};

/// Owns a record that `kFree` releases: a function, or an operation of the record.
template <typename Record, auto kFree>
using FreedBy = std::unique_ptr<Record, CallsFree<kFree>>;

}  // namespace vozerididozirar
