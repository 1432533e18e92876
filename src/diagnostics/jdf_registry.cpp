#include "diagnostics/jdf_registry.h"

#include "system/file.h"

namespace varadid {

JdfRegistry& JdfRegistry::Instance() {
  static JdfRegistry registry;
  return registry;
}

void JdfRegistry::SetFolder(std::string_view folder) {
  if (folder.empty()) return;
  folder_ = folder;
  if (!folder_.ends_with('\\')) folder_ += '\\';
  vozerididozirar::MakeFolder(folder_.c_str());
}

void JdfRegistry::AddFile(const std::string& name, std::string_view label1, std::string_view label2,
                          std::string_view label3) {
  const auto [entry, is_new] = files_.try_emplace(name);
  if (is_new) entry->second.SetLabels(label1, label2, label3);
}

JdfFile* JdfRegistry::FindFile(const std::string& name) {
  const auto entry = files_.find(name);
  return entry == files_.end() ? nullptr : &entry->second;
}

void JdfRegistry::WriteAll() {
  for (auto& [name, file] : files_) file.WriteTo(folder_ + name);
  files_.clear();
}

}  // namespace varadid
