#include "device/device_id_name_map.h"

namespace vozerididozirar {

void DeviceIdNameMap::Insert(const std::wstring& id, const std::wstring& name) {
  const CriticalSectionGuard guard(*lock_);
  entries_.try_emplace(id, name);
}

void DeviceIdNameMap::Erase(const std::wstring& id) {
  const CriticalSectionGuard guard(*lock_);
  entries_.erase(id);
}

DeviceIdNameMap::Entries DeviceIdNameMap::Snapshot() const {
  const CriticalSectionGuard guard(*lock_);
  return entries_;
}

}  // namespace vozerididozirar
