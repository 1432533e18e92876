// The bytes that a client packs: a key list, and anchor information for a stream that has been silent.

#include <standin/kernel.h>

#include "statistics/core_statics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace varadid;
  static const standin::SimulatedTime time;
  const auto bytes = static_cast<uint32_t>(size);
  const uint64_t stream = audioEnginePack::Unpack(data, bytes).popUint64();

  CAudioCoreStatics statics(11);
  statics.addAudioStreamStatics(stream, kStreamRender);
  audioEnginePack::PackBuffer buffer;
  audioEnginePack::Pack pack(buffer);
  int32_t length = 0;

  // Two records, so that the second is merged into the first.
  for (const uint32_t start : {0u, bytes / 2}) {
    for (int window = 0; window < 3; ++window) {
      statics.GetStreamStatics(stream)->AddStatics(a_render_silence_time, 4001);
      Sleep(4000);
      statics.Process();
    }
    statics.RequestStaticsV2(stream, &pack, &length, data + start, bytes - start);
  }
  statics.RequestStreamStatics(stream, data, bytes, &pack, &length);
  statics.RequestGlobalStatics(data, bytes, &pack, &length);
  return 0;
}
