#include "system/scoped_handle.h"

#include <windows.h>

namespace vozerididozirar {

void HandleCloser::operator()(void* handle) const { CloseHandle(handle); }

}  // namespace vozerididozirar
