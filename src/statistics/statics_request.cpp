/*
 * Answers client requests for statistics in three forms: bare counter values for a list of keys, a
 * packed report of names and texts, and the same kind of report as JSON. The key list calls hold
 * the lock while they read, and may reset counters as they go. The report calls let MakeReport
 * fill a map and only convert the result. Failure is told by a negative return value.
 */
#include "statistics/statics_request.h"

#include <algorithm>
#include <new>

#include "statistics/core_statics.h"
#include "statistics/json.h"
#include "system/log.h"
#include "system/log_arguments.h"

namespace varadid {
namespace {

using audioEnginePack::Pack;
using audioEnginePack::Unpack;

constexpr char kRequestV2[] = "varadid::CAudioCoreStatics::RequestStaticsV2";
constexpr char kRequestV3[] = "varadid::CAudioCoreStatics::RequestStaticsV3";

// A null pointer or a negative length is logged as empty text.
void LogRequest(const char* function, uint64_t stream_id, const char* anchor_info, int64_t anchor_info_length) {
  // The client's bytes need not end in a zero.
  const std::string text(anchor_info, anchor_info + (anchor_info ? std::max<int64_t>(anchor_info_length, 0) : 0));
  AudioLog("%s, Id = %llu, anchor info %s", function, Llu(stream_id), text.c_str());
}

void LogNoReport(const char* function, uint64_t stream_id) {
  AudioLog("%s, fail to make report: %llu", function, Llu(stream_id));
}

void TellLength(const Pack& pack, int32_t* length) {
  if (length) *length = static_cast<int32_t>(pack.size());
}

// The layout is a count followed by name and text in turn, sorted by name because the report is a
// map. An empty report is just the count 0.
void PackReport(const StaticsReport& report, Pack& pack) {
  pack.pushUint32(static_cast<uint32_t>(report.size()));
  for (const auto& [name, text] : report) {
    pack.pushString(name.data(), static_cast<uint32_t>(name.size()));
    pack.pushString(text.data(), static_cast<uint32_t>(text.size()));
  }
}

/// Empty when memory runs out.
std::string ToJson(const StaticsReport& report) {
  const std::unique_ptr<cJSON, decltype(&JsonDelete)> object(JsonCreateObject(), JsonDelete);
  for (const auto& [name, text] : report) JsonAddStringToObject(object.get(), name.c_str(), text.c_str());
  return JsonPrintToString(object.get());
}

}  // namespace

// The request keeps ownership: the pointer is valid only until the next Resize or Destroy.
const uint8_t* CAudioStaticsReq::GetData(int32_t* length) {
  if (length) *length = length_;
  return buffer_.get();
}

int32_t CAudioStaticsReq::Resize(int32_t length) {
  // A length of 0 succeeds, as an array of no elements still has a non-null address. The old
  // buffer is freed only after the new allocation was tried, and is gone even if that failed.
  buffer_.reset(length < 0 ? nullptr : new (std::nothrow) uint8_t[length]);
  length_ = buffer_ ? length : 0;
  return buffer_ ? length : -1;
}

int32_t CAudioCoreStatics::RequestStreamStatics(const uint64_t& stream_id, const uint8_t* key_list,
                                                uint32_t key_list_length, Pack* pack, int32_t* length) {
  // Taken before the lookup and held to the end, because the stream found is used for the whole
  // answer.
  CCountedLockGuard guard(lock_);
  Stream* stream = FindStream(stream_id);
  if (!stream) {
    AudioLog("CAudioCoreStatics request statics fail, Id = %llu has not exist", Llu(stream_id));
    return -1;
  }
  if (!pack) return -1;
  AnswerKeys(&stream->holder, Unpack(key_list, key_list_length), *pack);
  TellLength(*pack, length);
  return 0;
}

int32_t CAudioCoreStatics::RequestGlobalStatics(const uint8_t* key_list, uint32_t key_list_length, Pack* pack,
                                                int32_t* length) {
  if (!pack) return -1;
  CCountedLockGuard guard(lock_);
  AnswerKeys(nullptr, Unpack(key_list, key_list_length), *pack);
  // Clears both flag keys on each request, whether or not the list names them. This must follow
  // AnswerKeys, so that a list that does ask for them gets what was gathered so far.
  for (const uint32_t flags_key : {kCaptureVadFlags, kRenderVadFlags}) {
    uint64_t flags = 0;
    global_.GetStatics(flags_key, &flags, /*reset=*/true);
  }
  TellLength(*pack, length);
  return 0;
}

// Each entry is a 4-byte key and a 1-byte reset flag, and each is answered by one 64-bit value in
// the same order: a list of 10 bytes gets two values. The values carry no key, so the client
// matches them by position.
void CAudioCoreStatics::AnswerKeys(CStreamStaticsHolder* stream, Unpack keys, Pack& pack) {
  while (keys.left() > 0 && !keys.failed()) {
    const uint32_t key = keys.popUint32();
    // A cut entry is still answered, but what is left of it is no order to reset.
    const bool reset = keys.popUint8() != 0 && !keys.failed();
    // A lookup that writes nothing thus still yields a 0, which keeps later answers in position.
    uint64_t value = 0;
    if (stream && key <= kLastStreamKey) {
      stream->GetStatics(key, &value, reset);
    } else {
      global_.GetStatics(key, &value, reset);
    }
    pack.pushUint64(value);
  }
}

int32_t CAudioCoreStatics::RequestStaticsV2(const uint64_t& stream_id, Pack* pack, int32_t* length,
                                            const uint8_t* anchor_info, uint32_t anchor_info_length) {
  LogRequest(kRequestV2, stream_id, reinterpret_cast<const char*>(anchor_info), anchor_info_length);
  if (!pack) return -1;
  StaticsReport report;
  const int32_t result = MakeAnchoredReport(stream_id, Unpack(anchor_info, anchor_info_length), report);
  if (result < 0) LogNoReport(kRequestV2, stream_id);
  // Packed on failure too, so the client finds a count in any case.
  PackReport(report, *pack);
  TellLength(*pack, length);
  return result;
}

// The failure code tells what came with the request: -1 nothing, -2 another stream's anchor, -3 this stream's.
int32_t CAudioCoreStatics::MakeAnchoredReport(uint64_t stream_id, Unpack anchor_bytes, StaticsReport& report) {
  if (anchor_bytes.left() == 0) {
    const int32_t result = MakeReport(nullptr, stream_id, report);
    AudioLog("%s, Id = %llu, fail to parse anchor info", kRequestV2, Llu(stream_id));
    return result;
  }
  AnchorAudioInfo anchor;
  anchor.unmarshal(anchor_bytes);
  // An anchor that belongs to another stream is left out of the report, but does not fail the
  // request: the result is then 0.
  if (anchor.streamId != stream_id) {
    AudioLog("%s, Id = %llu, not related anchor info: %llu", kRequestV2, Llu(stream_id), Llu(anchor.streamId));
    return MakeReport(nullptr, stream_id, report) < 0 ? -2 : 0;
  }
  // Success returns the number of mute entries in the anchor info, so 5 entries give 5. Callers
  // must test for a negative result, not for nonzero.
  return MakeReport(&anchor, stream_id, report) < 0 ? -3 : static_cast<int32_t>(anchor.isMuted.size());
}

int32_t CAudioCoreStatics::RequestStaticsV3(uint64_t stream_id, IAudioStaticsReq* request, const char* anchor_info,
                                            int32_t anchor_info_length) {
  LogRequest(kRequestV3, stream_id, anchor_info, anchor_info_length);
  // Gives null for a null request and for other implementations of the interface, which have no
  // Resize to call.
  auto* const own_request = dynamic_cast<CAudioStaticsReq*>(request);
  StaticsReport report;
  if (!own_request || MakeReport(nullptr, stream_id, report) < 0) {
    LogNoReport(kRequestV3, stream_id);
    return -1;
  }
  const std::string json = ToJson(report);
  if (json.empty() || own_request->Resize(static_cast<int32_t>(json.size())) < 0) return -1;
  // No closing zero is added, so the reader must go by the length from GetData.
  std::copy(json.begin(), json.end(), own_request->buffer());
  return 0;
}

}  // namespace varadid
