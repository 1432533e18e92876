#pragma once

#include <memory>

namespace vozerididozirar::preproc {

template <auto kFree>
struct CallsFree {
  void operator()(auto* record) const { kFree(record); }
};

/// Owns a record that the function `kFree` releases.
template <typename Record, auto kFree>
using FreedBy = std::unique_ptr<Record, CallsFree<kFree>>;

}  // namespace vozerididozirar::preproc
