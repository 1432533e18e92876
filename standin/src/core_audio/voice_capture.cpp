/*
 * Plays a media object that records from a microphone, and helps callers set up and free media
 * types. Properties set on an object go to a list shared by all objects, which
 * TakeVoiceCaptureProperties empties; one of them also picks the microphone. The output format has
 * to be set before streaming resources are allocated, because the record stream is built from both
 * choices at that moment. ProcessOutput then moves packets from the stream into a byte queue and
 * from there into the caller's buffer, so what does not fit waits for the next call.
 */
#include <dmort.h>
#include <mediaobj.h>
#include <propsys.h>
#include <standin/voice_capture.h>
#include <uuids.h>

#include <algorithm>

#include "com/com.h"
#include "kernel/scheduler.h"
#include "sound/machine.h"

namespace standin {
namespace {

using com::Call;

constexpr GUID kClassId = {0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};
constexpr GUID kPropertySet = {0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}};
constexpr DWORD kDeviceIndexes = 4;

// The list belongs to no single object, so recorded properties can still be taken after the object
// that set them is gone.
auto& PropertiesSet() { return kernel::Immortal<std::vector<VoiceCaptureProperty>>(); }

class VoiceCaptureObject final : public com::Object<IMediaObject, IPropertyStore> {
 public:
  HRESULT GetValue(const PROPERTYKEY& /*key*/, PROPVARIANT* /*value*/) override { return E_FAIL; }

  HRESULT SetValue(const PROPERTYKEY& key, const PROPVARIANT& value) override {
    return Call("IPropertyStore::SetValue", [&] {
      const bool is_bool = value.vt == VT_BOOL;
      if (key.fmtid != kPropertySet || (!is_bool && value.vt != VT_I4)) return E_INVALIDARG;
      // The number is kept as it came: VARIANT_TRUE is recorded as -1, not 1.
      PropertiesSet().push_back({key.pid, is_bool, is_bool ? value.boolVal : value.lVal});
      // Only the low 16 bits choose the microphone, so 0x00010002 selects index 2. The index is
      // not checked until AllocateStreamingResources, and a stream that is already open keeps its
      // microphone.
      if (key.pid == kDeviceIndexes) microphone_index_ = LOWORD(value.lVal);
      return S_OK;
    });
  }

  // A type that is only tested is not kept, and clearing forgets the one that was.
  HRESULT SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) override {
    return Call("IMediaObject::SetOutputType", [&] {
      if (stream != 0 || (flags & ~(DMO_SET_TYPEF_TEST_ONLY | DMO_SET_TYPEF_CLEAR)) != 0) return E_INVALIDARG;
      // Clearing needs no type, so it is handled before the null check.
      if ((flags & DMO_SET_TYPEF_CLEAR) != 0) {
        format_.reset();
        return S_OK;
      }
      if (type == nullptr) return E_POINTER;
      // The size is checked before pbFormat is read as a WAVEFORMATEX; a shorter block would be
      // read past its end.
      if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
          type->formattype != FORMAT_WaveFormatEx || type->cbFormat < sizeof(WAVEFORMATEX)) {
        return E_INVALIDARG;
      }
      const std::optional<Format> format = sound::ReadFormat(reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat));
      if (!format) return E_INVALIDARG;
      if ((flags & DMO_SET_TYPEF_TEST_ONLY) == 0) format_ = format;
      return S_OK;
    });
  }

  HRESULT AllocateStreamingResources() override {
    return Call("IMediaObject::AllocateStreamingResources", [&] {
      const auto microphones = sound::ActiveEndpoints(Flow::kCapture);
      // The index counts within the microphones active now, not those active when the property was
      // set. Without a format, or with an index past the end, no stream is made.
      if (!format_ || microphone_index_ >= microphones.size()) return E_FAIL;
      stream_.emplace(microphones[microphone_index_], *format_, format_->rate_hz);
      return S_OK;
    });
  }

  HRESULT FreeStreamingResources() override {
    return Call("IMediaObject::FreeStreamingResources", [&] {
      stream_.reset();
      // Leftover bytes belong to the old stream and must not open the next one. The format and the
      // microphone index stay, so resources can be allocated again without setting them anew.
      unread_.clear();
      return S_OK;
    });
  }

  // The first call starts the microphone. The buffer is the caller's object, so it is called without the lock.
  HRESULT ProcessOutput(DWORD /*flags*/, DWORD count, DMO_OUTPUT_DATA_BUFFER* outputs, DWORD* status) override {
    if (count != 1 || status == nullptr) return E_INVALIDARG;
    BYTE* data = nullptr;
    DWORD length = 0;
    DWORD capacity = 0;
    // The caller's buffer must refuse a null out pointer rather than write through it.
    IMediaBuffer& buffer = *outputs->pBuffer;
    if (buffer.GetBufferAndLength(nullptr, &length) != E_POINTER ||
        buffer.GetBufferAndLength(&data, nullptr) != E_POINTER || buffer.GetMaxLength(nullptr) != E_POINTER) {
      kernel::Misuse("IMediaBuffer takes a null out pointer");
    }
    // The length read here is what the buffer already holds; new audio is appended behind it.
    outputs->pBuffer->GetBufferAndLength(&data, &length);
    outputs->pBuffer->GetMaxLength(&capacity);
    const HRESULT result = Call("IMediaObject::ProcessOutput", [&] {
      if (!stream_ || stream_->invalidated()) return E_FAIL;
      stream_->Start();
      stream_->MovePacketsTo(unread_);
      // With a capacity of 1000, a length of 200 and 900 unread bytes, 800 are taken, the length
      // becomes 1000 and 100 bytes stay queued, which sets the incomplete flag.
      const auto taken = std::min<DWORD>(capacity - length, unread_.size());
      std::copy_n(unread_.begin(), taken, data + length);
      unread_.erase(unread_.begin(), unread_.begin() + taken);
      length += taken;
      outputs->dwStatus = unread_.empty() ? 0 : DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
      // S_FALSE means that nothing was copied, be it for lack of audio or for lack of room.
      return taken > 0 ? S_OK : S_FALSE;
    });
    // Runs after a failure too; the length is then still the one read above, so the buffer's
    // content stays as it was.
    outputs->pBuffer->SetLength(length);
    return result;
  }

 private:
  size_t microphone_index_ = 0;
  std::optional<Format> format_;
  std::optional<sound::RecordStream> stream_;
  sound::Bytes unread_;
};

// Creation hands out IMediaObject only. The property store is another interface of the same
// object, so a caller has to ask the object for it afterwards.
const com::Class kVoiceCaptureClass(kClassId, [](REFIID iid, void** object) {
  return iid == IMediaObject::kId ? com::MakeAs<VoiceCaptureObject, IMediaObject>(object) : E_NOINTERFACE;
});

}  // namespace

std::vector<VoiceCaptureProperty> TakeVoiceCaptureProperties() {
  const kernel::Lock lock;
  // Leaves an empty list behind, so a later call returns only what was set in between.
  return std::exchange(PropertiesSet(), {});
}

}  // namespace standin

HRESULT MoInitMediaType(DMO_MEDIA_TYPE* type, DWORD format_bytes) {
  // An injected failure returns before anything is written, so the caller's structure is
  // untouched.
  if (const auto fault = standin::kernel::InjectedFault("MoInitMediaType")) return *fault;
  *type = {};
  type->cbFormat = format_bytes;
  // The block comes from the COM task allocator because MoFreeMediaType returns it there. Its
  // bytes are not filled in.
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format_bytes));
  return S_OK;
}

HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* type) {
  // The pointer is cleared as it is freed, so a second call passes null, which CoTaskMemFree
  // ignores.
  CoTaskMemFree(std::exchange(type->pbFormat, nullptr));
  type->cbFormat = 0;
  return S_OK;
}
