#include "system/file.h"

#include <windows.h>

#include <io.h>

#include "system/text.h"

namespace vozerididozirar {

ScopedFile OpenUtf8File(const char* path, const char* mode) {
  if (!path) return nullptr;
  return ScopedFile(_wfopen(PathToWide(path).c_str(), Utf8ToWide(mode).c_str()));
}

FILE* FileFromOsHandleForWriting(void* handle) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  return descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
}

bool CloseOsHandle(void* handle) { return CloseHandle(handle) != FALSE; }

}  // namespace vozerididozirar
