#include "device/core_audio/voice_capture.h"

#include <mediaobj.h>
#include <mmreg.h>
#include <uuids.h>

// MinGW declares these functions without C linkage.
extern "C" {
#include <dmort.h>
}

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "system/atomic_int32.h"

namespace vozerididozirar {
namespace {

// Spelt out because not every toolchain declares them.
constexpr GUID kVoiceCaptureClass = {0x745057C7, 0xF353, 0x4F2D, {0xA7, 0xEE, 0x58, 0x43, 0x44, 0x77, 0x73, 0x0E}};
constexpr GUID kPropertySet = {0x6F52C567, 0x0360, 0x4BD2, {0x96, 0x17, 0xCC, 0xBF, 0x14, 0x21, 0xC9, 0x39}};
constexpr DWORD kSystemMode = 2;        // MFPKEY_WMAAECMA_SYSTEM_MODE
constexpr DWORD kSourceMode = 3;        // MFPKEY_WMAAECMA_DMO_SOURCE_MODE
constexpr DWORD kDeviceIndexes = 4;     // MFPKEY_WMAAECMA_DEVICE_INDEXES
constexpr DWORD kFeatureMode = 5;       // MFPKEY_WMAAECMA_FEATURE_MODE
constexpr DWORD kNoiseSuppression = 8;  // MFPKEY_WMAAECMA_FEATR_NS
constexpr DWORD kGainBounder = 21;      // MFPKEY_WMAAECMA_MIC_GAIN_BOUNDER
constexpr int32_t kSingleChannelAec = 0;

constexpr DWORD kBlockBytes = VoiceCapture::kRateHz / 100 * VoiceCapture::kFrameBytes;

/// The byte array that the object fills. Starts without a reference.
class MediaBufferImpl final : public IMediaBuffer {
 public:
  explicit MediaBufferImpl(DWORD max_length) : data_(max_length) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != __uuidof(IMediaBuffer) && iid != __uuidof(IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IMediaBuffer*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(references_.Increment()); }
  ULONG STDMETHODCALLTYPE Release() override {
    const int32_t left = references_.Decrement();
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE SetLength(DWORD length) override {
    if (length > data_.size()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD* max_length) override {
    if (max_length == nullptr) return E_POINTER;
    *max_length = static_cast<DWORD>(data_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferAndLength(BYTE** data, DWORD* length) override {
    if (data == nullptr || length == nullptr) return E_POINTER;
    *data = data_.data();
    *length = length_;
    return S_OK;
  }

 private:
  ~MediaBufferImpl() = default;

  std::vector<BYTE> data_;
  DWORD length_ = 0;
  AtomicInt32 references_;
};

std::optional<uint32_t> IndexOfSelection(const EndpointSelector& endpoints) {
  const EndpointSelector::Selection& selection = endpoints.selection();
  if (const auto* index = std::get_if<uint16_t>(&selection)) return *index;
  if (const auto* id = std::get_if<std::wstring>(&selection)) return endpoints.GetDeviceIndex(*id);
  return endpoints.GetDefaultDeviceIndex(EndpointSelector::ToSystemRole(std::get<DefaultDeviceRole>(selection)));
}

}  // namespace

VoiceCapture::VoiceCapture(const DeviceTrace& trace) : trace_(trace) {
  CheckHResult(trace_, CoCreateInstance(kVoiceCaptureClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMediaObject),
                                        dmo_.ReceiveVoid()));
}

VoiceCapture::~VoiceCapture() = default;

int32_t VoiceCapture::Enable(bool enable) {
  if (!dmo_) return trace_.Fail("Built-in AEC DMO was not initialized properly at create time");
  enabled_ = enable;
  return 0;
}

int32_t VoiceCapture::ConfigureVoiceCaptureDmo(const EndpointSelector& microphones, const EndpointSelector& speakers) {
  ComPtr<IPropertyStore> store;
  if (CheckHResult(trace_, dmo_.As(store)) != 0) return -1;
  // The engine has its own gain control and noise suppression.
  if (SetDmoIntProperty(*store, kSystemMode, kSingleChannelAec) != 0 ||
      SetDmoBoolProperty(*store, kSourceMode, true) != 0 || SetDmoBoolProperty(*store, kFeatureMode, true) != 0 ||
      SetDmoBoolProperty(*store, kGainBounder, false) != 0 || SetDmoIntProperty(*store, kNoiseSuppression, 0) != 0) {
    return -1;
  }

  const std::optional<uint32_t> capture = IndexOfSelection(microphones);
  const std::optional<uint32_t> render = IndexOfSelection(speakers);
  if (!capture || !render) return -1;
  trace_.Info("Capture device index: %d, render device index: %d", *capture, *render);
  return SetDmoIntProperty(*store, kDeviceIndexes, static_cast<int32_t>(*render << 16 | (*capture & 0xFFFF)));
}

int32_t VoiceCapture::SetDmoBoolProperty(IPropertyStore& store, DWORD id, bool value) const {
  PROPVARIANT variant{};
  variant.vt = VT_BOOL;
  variant.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return CheckHResult(trace_, store.SetValue({kPropertySet, id}, variant));
}

int32_t VoiceCapture::SetDmoIntProperty(IPropertyStore& store, DWORD id, int32_t value) const {
  PROPVARIANT variant{};
  variant.vt = VT_I4;
  variant.lVal = value;
  return CheckHResult(trace_, store.SetValue({kPropertySet, id}, variant));
}

HRESULT VoiceCapture::SetOutputType() {
  constexpr WAVEFORMATEX kFormat = {WAVE_FORMAT_PCM, 1, kRateHz, kRateHz * kFrameBytes, kFrameBytes, 16, 0};
  DMO_MEDIA_TYPE type{};
  HRESULT result = MoInitMediaType(&type, sizeof(kFormat));
  if (SUCCEEDED(result)) {
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    type.bFixedSizeSamples = FALSE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = 0;
    std::memcpy(type.pbFormat, &kFormat, sizeof(kFormat));
    result = dmo_->SetOutputType(0, &type, 0);
  }
  MoFreeMediaType(&type);
  return result;
}

HRESULT VoiceCapture::AllocateResources() {
  media_buffer_ = ComPtr<IMediaBuffer>::Adopt(new MediaBufferImpl(kBlockBytes));
  media_buffer_->AddRef();
  const HRESULT result = dmo_->AllocateStreamingResources();
  allocated_ = SUCCEEDED(result);
  return result;
}

int32_t VoiceCapture::FreeResources() {
  return std::exchange(allocated_, false) ? CheckHResult(trace_, dmo_->FreeStreamingResources()) : 0;
}

HRESULT VoiceCapture::Poll(Output& output) {
  const ComPtr<IMediaBuffer> held = media_buffer_;
  DMO_OUTPUT_DATA_BUFFER record{};
  record.pBuffer = held.get();
  DWORD status = 0;
  if (const HRESULT result = dmo_->ProcessOutput(0, 1, &record, &status); FAILED(result)) return result;

  BYTE* data = nullptr;
  DWORD length = 0;
  const HRESULT result = held->GetBufferAndLength(&data, &length);
  output = {{data, length}, (record.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE) != 0};
  return result;
}

HRESULT VoiceCapture::Consume() { return media_buffer_->SetLength(0); }

}  // namespace vozerididozirar
