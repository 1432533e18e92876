#pragma once

#include <memory>

namespace vozerididozirar {

struct HandleCloser {
  void operator()(void* handle) const;
};

/// Owns the HANDLE of an event, thread or timer; null when there is none.
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace vozerididozirar
