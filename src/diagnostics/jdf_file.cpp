#include "diagnostics/jdf_file.h"

#include <algorithm>
#include <bit>

#include "system/file.h"

namespace varadid {

static_assert(sizeof(JdfRecord) == 12 && sizeof(JdfHeader) == 300 && std::endian::native == std::endian::little);

int JdfFile::SetLabels(std::string_view label1, std::string_view label2, std::string_view label3) {
  if (std::max({label1.size(), label2.size(), label3.size()}) > JdfHeader::kLabelBytes) return -1;
  header_ = {};
  size_t field = 0;
  for (const std::string_view label : {label1, label2, label3}) {
    std::ranges::copy(label, header_.labels[field++].begin());
  }
  return 0;
}

int JdfFile::WriteTo(const std::string& path) {
  name_ = path;
  const vozerididozirar::ScopedFile file = vozerididozirar::OpenUnbufferedFile(name_.c_str(), "wb+");
  if (!file) {
    std::printf("can't create file:%s\n", name_.c_str());
    return -1;
  }
  if (std::fwrite(&header_, sizeof(header_), 1, file.get()) != 1) return -1;
  if (records_.empty()) return 0;
  return std::fwrite(records_.data(), sizeof(JdfRecord), records_.size(), file.get()) == records_.size() ? 0 : -1;
}

}  // namespace varadid
