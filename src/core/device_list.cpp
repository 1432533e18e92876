#include "core/device_list.h"

#include <string_view>

#include "core/device_settings.h"

namespace varadid {
namespace {

using vozerididozirar::AudioDeviceModule;
using vozerididozirar::DeviceIdNameMap;

AudioDeviceRecord MakeRecord(std::wstring_view id, std::wstring_view name) {
  AudioDeviceRecord record{};
  id.copy(record.id, AudioDeviceRecord::kTextLength - 1);
  name.copy(record.name, AudioDeviceRecord::kTextLength - 1);
  return record;
}

void AppendEntry(std::wstring_view id, std::wstring_view name, std::wstring& text) {
  constexpr std::wstring_view kSeparator = L" /0 ";
  text.append(id).append(kSeparator).append(name).append(kSeparator);
}

}  // namespace

AudioDeviceRecordList DeviceList::Records(AudioDeviceModule* module) const {
  AudioDeviceRecordList records{MakeRecord(kDefaultDeviceId, DefaultName())};
  for (const auto& [id, name] : ActiveDevices(module)) records.push_back(MakeRecord(id, name));
  return records;
}

const wchar_t* DeviceList::Text(AudioDeviceModule* module, int32_t* count) {
  const DeviceIdNameMap::Entries devices = ActiveDevices(module);
  if (count) *count = static_cast<int32_t>(devices.size()) + 1;

  std::wstring text;
  AppendEntry(kDefaultDeviceId, DefaultName(), text);
  for (const auto& [id, name] : devices) AppendEntry(id, name, text);
  text += L"/0";

  // An unchanged text stays where it is, for the sake of another thread that is still reading it.
  const CCountedLockGuard guard(lock_);
  if (text != text_) text_.swap(text);
  return text_.c_str();
}

const wchar_t* DeviceList::DefaultName() const {
  return direction_ == Direction::kRecording ? L"主声音捕获驱动程序" : L"主声音驱动程序";
}

DeviceIdNameMap::Entries DeviceList::ActiveDevices(AudioDeviceModule* module) const {
  if (!module) return {};
  const DeviceIdNameMap* map =
      direction_ == Direction::kRecording ? module->GetRecordingDeviceMap() : module->GetPlayoutDeviceMap();
  return map ? map->Snapshot() : DeviceIdNameMap::Entries();
}

}  // namespace varadid
