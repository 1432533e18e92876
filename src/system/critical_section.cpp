#include "system/critical_section.h"

#include "system/critical_section_windows.h"
#include "system/make_or_null.h"

namespace vozerididozirar {

std::unique_ptr<CriticalSectionWrapper> CriticalSectionWrapper::NewCriticalSection() {
  return MakeOrNull<CriticalSectionWindows>();
}

}  // namespace vozerididozirar
