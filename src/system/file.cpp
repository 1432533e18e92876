#include "system/file.h"

#include <windows.h>

#include <io.h>

#include "system/text.h"

namespace vozerididozirar {

ScopedFile OpenUtf8File(const char* path, const char* mode) {
  if (!path) return nullptr;
  return ScopedFile(_wfopen(PathToWide(path).c_str(), Utf8ToWide(mode).c_str()));
}

ScopedFile OpenUnbufferedFile(const char* path, const char* mode) {
  ScopedFile file = OpenUtf8File(path, mode);
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

bool RemoveFile(const char* path) { return path && DeleteFileW(PathToWide(path).c_str()); }

bool RenameFile(const char* path, const char* new_path) {
  return path && new_path &&
         MoveFileExW(PathToWide(path).c_str(), PathToWide(new_path).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool MakeFolder(const char* path) { return path && CreateDirectoryW(PathToWide(path).c_str(), nullptr); }

FILE* FileFromOsHandleForWriting(void* handle) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  return descriptor < 0 ? nullptr : _fdopen(descriptor, "w");
}

bool CloseOsHandle(void* handle) { return CloseHandle(handle) != FALSE; }

}  // namespace vozerididozirar
