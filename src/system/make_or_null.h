#pragma once

#include <memory>
#include <new>
#include <utility>

namespace vozerididozirar {

/// std::make_unique for factories that answer a lack of memory with null.
template <typename T, typename... Arguments>
std::unique_ptr<T> MakeOrNull(Arguments&&... arguments) {
  return std::unique_ptr<T>(new (std::nothrow) T(std::forward<Arguments>(arguments)...));
}

}  // namespace vozerididozirar
