#pragma once

#include <map>
#include <memory>
#include <string>

#include "system/critical_section.h"

namespace vozerididozirar {

/// The active devices of one direction: friendly names by id, in the order of the ids.
/// Device notifications change it at any time, so readers take a Snapshot. Safe on any thread.
class DeviceIdNameMap {
 public:
  using Entries = std::map<std::wstring, std::wstring>;

  /// An id that is already present keeps its name.
  void Insert(const std::wstring& id, const std::wstring& name);
  void Erase(const std::wstring& id);
  Entries Snapshot() const;

 private:
  const std::unique_ptr<CriticalSectionWrapper> lock_ = CriticalSectionWrapper::NewCriticalSection();
  Entries entries_;
};

}  // namespace vozerididozirar
