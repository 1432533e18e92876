/*
 * Keeps one process-wide folder name under a lock; the getter returns a copy, so later changes
 * cannot affect its caller.
 */
#include "core/log_folder.h"

#include "system/critical_section.h"

namespace varadid {
namespace {

CCountedLock gLock;
std::string gFolder;

}  // namespace

void SetLogFolder(const char* folder) {
  const CCountedLockGuard guard(gLock);
  gFolder = folder ? folder : "";
}

std::string GetLogFolder() {
  const CCountedLockGuard guard(gLock);
  return gFolder;
}

}  // namespace varadid
