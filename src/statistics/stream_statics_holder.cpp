/*
 * Keeps the counters of one stream in an array indexed by key, and leaves to the key table how a
 * value is applied. The constructor gives each counter its start value.
 */
#include "statistics/stream_statics_holder.h"

#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {

CStreamStaticsHolder::CStreamStaticsHolder(uint64_t stream_id, int32_t stream_type)
    : stream_id_(stream_id), stream_type_(stream_type) {
  Reset();
}

int32_t CStreamStaticsHolder::AddStatics(uint32_t key, int32_t value) {
  // Keys are unsigned, so this one comparison bounds the array index.
  if (key > kLastStreamKey) {
    AudioLog("CStreamStaticsHolder id %llu, add statics fail, invalid key = %u", Llu(stream_id_), key);
    return -1;
  }
  UpdateCounter(key, counters_[key], value);
  return 0;
}

int32_t CStreamStaticsHolder::GetStatics(uint32_t key, uint64_t* value, bool reset) {
  if (key > kLastStreamKey) {
    AudioLog("CStreamStaticsHolder %p, id %llu, get statics fail, invalid key = %u", this, Llu(stream_id_), key);
    return -1;
  }
  *value = ReadCounter(counters_[key], reset);
  return 0;
}

// Returns to the start values, such as 100 for the stream volume, whereas a resetting read leaves
// 0.
void CStreamStaticsHolder::Reset() {
  for (uint32_t key = 0; key <= kLastStreamKey; ++key) counters_[key] = StartValue(key);
}

}  // namespace varadid
