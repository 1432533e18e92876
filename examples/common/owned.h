#pragma once

#include <memory>

namespace example {

/// The engine's objects end with Destroy() or Release(), never with `delete`.
struct Ender {
  void operator()(auto* object) const {
    if constexpr (requires { object->Destroy(); }) {
      object->Destroy();
    } else {
      object->Release();
    }
  }
};

template <typename T>
using Owned = std::unique_ptr<T, Ender>;

}  // namespace example
