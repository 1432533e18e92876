#include <ogg/ogg.h>

#include <numeric>

#include "damaged_stream.h"

namespace {

/// Gives each whole page the checksum of what it now holds, so that the damage reaches the code behind that check.
void RenewChecksums(std::string& pages) {
  constexpr ptrdiff_t kFixedHeaderBytes = 27;  // The last of them counts the segment lengths that follow.
  auto* at = reinterpret_cast<unsigned char*>(pages.data());
  unsigned char* const end = at + pages.size();
  while (end - at >= kFixedHeaderBytes) {
    const ptrdiff_t header_bytes = kFixedHeaderBytes + at[kFixedHeaderBytes - 1];
    if (end - at < header_bytes) return;
    const int body_bytes = std::accumulate(at + kFixedHeaderBytes, at + header_bytes, 0);
    if (end - at < header_bytes + body_bytes) return;
    ogg_page page = {at, header_bytes, at + header_bytes, body_bytes};
    ogg_page_checksum_set(&page);
    at += header_bytes + body_bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DamagedStream stream(varadid::kAudioCodecOggOpus, 2.3, varadid::kMaxOpusDecodedBytes, RenewChecksums);
  FuzzedDataProvider choices(data, size);
  stream.Play(choices);
  return 0;
}
