#include "device/core_audio/format_negotiation.h"

#include <mmreg.h>

#include <cstring>
#include <optional>

#include "device/core_audio/endpoint.h"

namespace vozerididozirar {
namespace {

constexpr std::array<DWORD, 6> kCandidateRatesHz = {44100, 48000, 16000, 96000, 32000, 8000};
constexpr int kInitializeAttempts = 5;

WAVEFORMATEX Pcm16Format(DWORD rate_hz, WORD channels) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = rate_hz;
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels * sizeof(int16_t));
  format.nAvgBytesPerSec = rate_hz * format.nBlockAlign;
  return format;
}

/// The sub-format that stands for a plain format tag in an extensible format.
constexpr GUID SubFormatOf(WORD tag) { return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

/// One run of OpenAudioClient.
class Negotiation {
 public:
  Negotiation(IMMDevice& endpoint, const StreamRequest& request, const DeviceTrace& trace)
      : endpoint_(endpoint), request_(request), texts_(request.texts), trace_(trace) {}

  HRESULT Run(ComPtr<IAudioClient>& client, StreamFormat& format) {
    if (const HRESULT result = Activate(endpoint_, client_); FAILED(result)) return result;
    if (!IsLoopback()) ReadMixFormat();

    const std::optional<WAVEFORMATEX> candidate = SelectCandidate();
    const bool fall_back = !candidate || !InitializeWithRetries(*candidate);
    trace_.Emit(texts_.should_fall_back_level, texts_.should_fall_back, fall_back ? 1 : 0);
    if (fall_back) {
      if (const HRESULT result = OpenInMixFormat(); FAILED(result)) return result;
    }
    client = std::move(client_);
    format = format_;
    return S_OK;
  }

 private:
  bool IsLoopback() const { return (request_.flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0; }

  HRESULT Initialize(const WAVEFORMATEX* format) {
    return client_->Initialize(AUDCLNT_SHAREMODE_SHARED, request_.flags, request_.buffer_duration_hns, 0, format,
                               nullptr);
  }

  void ReadMixFormat() {
    mix_result_ = client_->GetMixFormat(mix_.Receive());
    if (FAILED(mix_result_)) {
      trace_.Error(texts_.mix_format_unreadable);
      return;
    }
    trace_.Info(texts_.mix_format);
    TraceFields(*mix_.get(), kMixFormatLabels);
  }

  std::optional<WAVEFORMATEX> SelectCandidate() {
    const auto channel_order = request_.prefer_stereo ? std::array<WORD, 2>{2, 1} : std::array<WORD, 2>{1, 2};
    for (const DWORD rate_hz : kCandidateRatesHz) {
      for (const WORD channels : channel_order) {
        const WAVEFORMATEX candidate = Pcm16Format(rate_hz, channels);
        if (client_->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &candidate, closest_.Receive()) == S_OK) {
          format_ = {rate_hz, channels, kSampleInt16, kStereoChannelMask};
          TraceSelectedCandidate(candidate);
          return candidate;
        }
        trace_.Info("nChannels=%d, nSamplesPerSec=%d is not supported", channels, rate_hz);
        if (texts_.closest_format_of_each_refusal) TraceClosestFormat();
      }
    }
    return std::nullopt;
  }

  // A client whose Initialize has failed is spent, so each attempt needs a new one.
  bool InitializeWithRetries(const WAVEFORMATEX& format) {
    for (int attempt = 1; FAILED(Initialize(&format)); ++attempt) {
      if (attempt == kInitializeAttempts) {
        trace_.Error(texts_.initialize_given_up);
        return false;
      }
      trace_.Error(texts_.initialize_failed);
      TraceClosestFormat();
      if (FAILED(Activate(endpoint_, client_))) return false;
    }
    return true;
  }

  HRESULT OpenInMixFormat() {
    trace_.Emit(texts_.falling_back_level, texts_.falling_back);
    if (const HRESULT result = Activate(endpoint_, client_); FAILED(result)) return result;
    if (IsLoopback()) ReadMixFormat();
    if (FAILED(mix_result_)) return mix_result_;

    if (const HRESULT result = Initialize(mix_.get()); FAILED(result)) {
      trace_.Error(texts_.fallback_failed);
      return result;
    }
    trace_.Info(texts_.fallback_succeeded);
    if (!AdoptMixFormat(*mix_.get())) {
      trace_.Error(texts_.samples_unusable);
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    trace_.Info(texts_.fallback_selected);
    trace_.Info("nChannels          : %d", format_.channels);
    trace_.Info("nSamplesPerSec     : %d", format_.rate_hz);
    trace_.Info("dwChannelMask     : %ul", format_.channel_mask);
    return S_OK;
  }

  /// False when the device buffer could not convert it.
  bool AdoptMixFormat(const WAVEFORMATEX& mix) {
    format_ = {mix.nSamplesPerSec, mix.nChannels, kSampleInt16, kStereoChannelMask};
    if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && !AdoptExtension(mix)) return false;
    if (mix.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) AdoptPlainFloat();
    return mix.wBitsPerSample == 8 * BytesPerSample(format_.data_format) && format_.block_frames() > 0 &&
           format_.channels > 0 && format_.channels <= UINT8_MAX;
  }

  bool AdoptExtension(const WAVEFORMATEX& mix) {
    WAVEFORMATEXTENSIBLE extensible{};
    if (mix.cbSize < sizeof(extensible) - sizeof(mix)) return false;
    std::memcpy(&extensible, mix_.get(), sizeof(extensible));
    format_.channel_mask = extensible.dwChannelMask;

    const GUID sub_format = extensible.SubFormat;
    const bool is_float = sub_format == SubFormatOf(WAVE_FORMAT_IEEE_FLOAT);
    if (!is_float && sub_format != SubFormatOf(WAVE_FORMAT_PCM)) return false;
    format_.data_format = is_float ? kSampleFloat32 : kSampleInt16;
    trace_.Info(is_float ? texts_.subtype_float : texts_.subtype_integer);
    return true;
  }

  void AdoptPlainFloat() {
    format_.data_format = kSampleFloat32;
    if (texts_.plain_float != nullptr) trace_.Info(texts_.plain_float);
    if (format_.channels == 1) format_.channel_mask = kMonoChannelMask;
    if (format_.channels > 2) trace_.Error(texts_.plain_float_without_mask);
  }

  void TraceFields(const WAVEFORMATEX& format, const FormatLabels& labels) const {
    const std::array<uint32_t, 7> fields = {format.wFormatTag,      format.nChannels,   format.nSamplesPerSec,
                                            format.nAvgBytesPerSec, format.nBlockAlign, format.wBitsPerSample,
                                            format.cbSize};
    for (size_t i = 0; i < fields.size(); ++i) {
      if (labels[i] != nullptr) trace_.Info(labels[i], fields[i], fields[i]);  // The tag's label shows it twice.
    }
  }

  void TraceSelectedCandidate(const WAVEFORMATEX& candidate) const {
    trace_.Info(texts_.candidate_selected);
    TraceFields(candidate, texts_.candidate_labels);
    const auto [frame_bytes, block_frames, channels] = texts_.candidate_settings;
    if (frame_bytes == nullptr) return;
    trace_.Info("Additional settings:");
    trace_.Info(frame_bytes, format_.frame_bytes());
    trace_.Info(block_frames, format_.block_frames());
    trace_.Info(channels, format_.channels);
    trace_.Info("dwChannelMask      : %d", format_.channel_mask);
  }

  void TraceClosestFormat() const {
    if (const WAVEFORMATEX* closest = closest_.get()) {
      trace_.Error("closest mix format: #channels=%d, samples/sec=%d, bits/sample=%d", closest->nChannels,
                   closest->nSamplesPerSec, closest->wBitsPerSample);
    } else {
      trace_.Error("no format suggested");
    }
  }

  IMMDevice& endpoint_;
  const StreamRequest& request_;
  const NegotiationTexts& texts_;
  const DeviceTrace& trace_;

  ComPtr<IAudioClient> client_;
  StreamFormat format_;
  TaskMemory<WAVEFORMATEX> closest_;
  TaskMemory<WAVEFORMATEX> mix_;
  HRESULT mix_result_ = E_FAIL;
};

}  // namespace

HRESULT OpenAudioClient(IMMDevice& endpoint, const StreamRequest& request, const DeviceTrace& trace,
                        ComPtr<IAudioClient>& client, StreamFormat& format) {
  client.Reset();
  return Negotiation(endpoint, request, trace).Run(client, format);
}

}  // namespace vozerididozirar
