#include <audioclient.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "core_audio/activation.h"

namespace standin::core_audio {
namespace {

using com::Give;
using sound::PlayStream;
using sound::RecordStream;

constexpr int64_t kNsPerHns = 100;
constexpr REFERENCE_TIME kHnsPerSecond = kernel::kNsPerSecond / kNsPerHns;
constexpr REFERENCE_TIME kPeriodHns = kHnsPerSecond / sound::kPeriodsPerSecond;
constexpr REFERENCE_TIME kShortestBufferHns = 22 * kHnsPerSecond / 1000;

/// A service shares the stream with its client, so the stream lives until both have been released.
template <typename Interface, typename Stream>
class Service : public com::Object<Interface> {
 public:
  explicit Service(std::shared_ptr<Stream> stream) : stream_(std::move(stream)) {}

 protected:
  HRESULT Call(std::string_view name, const auto& body) const {
    return com::Call(name, [&] { return stream_->invalidated() ? AUDCLNT_E_DEVICE_INVALIDATED : body(); });
  }

  const std::shared_ptr<Stream> stream_;
};

class RenderClient final : public Service<IAudioRenderClient, PlayStream> {
 public:
  RenderClient(std::shared_ptr<PlayStream> stream, UINT32 buffer_frames)
      : Service(std::move(stream)), buffer_frames_(buffer_frames) {}

  HRESULT GetBuffer(UINT32 frames, BYTE** data) override {
    return Call("IAudioRenderClient::GetBuffer", [&] {
      constexpr BYTE kRubbish = 0x3D;  // Heard when a client releases what it has not filled.
      if (!lent_.empty()) return AUDCLNT_E_OUT_OF_ORDER;
      if (frames > buffer_frames_ - stream_->queued_frames()) return AUDCLNT_E_BUFFER_TOO_LARGE;
      lent_.assign(BytesOf(frames), kRubbish);
      return Give(data, lent_.data());
    });
  }

  HRESULT ReleaseBuffer(UINT32 frames, DWORD flags) override {
    return Call("IAudioRenderClient::ReleaseBuffer", [&] {
      if (lent_.empty() && frames > 0) return AUDCLNT_E_OUT_OF_ORDER;
      if (BytesOf(frames) > lent_.size()) return AUDCLNT_E_INVALID_SIZE;
      if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) std::ranges::fill(lent_, 0);
      stream_->Write(std::span(lent_).first(BytesOf(frames)));
      lent_.clear();
      return S_OK;
    });
  }

 private:
  size_t BytesOf(UINT32 frames) const { return size_t{frames} * stream_->format().frame_bytes(); }

  const UINT32 buffer_frames_;
  sound::Bytes lent_;
};

class CaptureClient final : public Service<IAudioCaptureClient, RecordStream> {
 public:
  using Service::Service;

  HRESULT GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position, UINT64* time) override {
    return Call("IAudioCaptureClient::GetBuffer", [&] {
      if (data == nullptr || frames == nullptr || flags == nullptr) return E_POINTER;
      if (lent_) return AUDCLNT_E_OUT_OF_ORDER;
      RecordStream::Packet* packet = stream_->NextPacket();
      *frames = packet ? packet->frames : 0;
      if (packet == nullptr) return AUDCLNT_S_BUFFER_EMPTY;

      lent_ = true;
      *data = packet->bytes.data();
      *flags = (packet->silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0) |
               (packet->follows_gap ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0);
      Give(position, packet->position);
      Give(time, packet->time_ns / kNsPerHns);
      return S_OK;
    });
  }

  // A packet is taken whole, or left for the next time.
  HRESULT ReleaseBuffer(UINT32 frames) override {
    return Call("IAudioCaptureClient::ReleaseBuffer", [&] {
      if (frames > 0) {
        if (!lent_ || stream_->NextPacket() == nullptr) return AUDCLNT_E_OUT_OF_ORDER;
        if (frames != stream_->NextPacket()->frames) return AUDCLNT_E_INVALID_SIZE;
        stream_->PopPacket();
      }
      lent_ = false;
      return S_OK;
    });
  }

  HRESULT GetNextPacketSize(UINT32* frames) override {
    return Call("IAudioCaptureClient::GetNextPacketSize",
                [&] { return Give(frames, stream_->NextPacket() ? stream_->NextPacket()->frames : 0); });
  }

 private:
  bool lent_ = false;
};

/// Counts in bytes, so that a client which takes the position for frames goes wrong.
class Clock final : public Service<IAudioClock, PlayStream> {
 public:
  using Service::Service;

  HRESULT GetFrequency(UINT64* frequency) override {
    return Call("IAudioClock::GetFrequency",
                [&] { return Give(frequency, stream_->format().rate_hz * stream_->format().frame_bytes()); });
  }

  HRESULT GetPosition(UINT64* position, UINT64* time) override {
    return Call("IAudioClock::GetPosition", [&] {
      Give(time, kernel::NowNs() / kNsPerHns);
      return Give(position, stream_->PlayedFrames() * stream_->format().frame_bytes());
    });
  }
};

class AudioClient final : public com::Object<IAudioClient> {
 public:
  explicit AudioClient(sound::EndpointPtr endpoint)
      : endpoint_(std::move(endpoint)), generation_(endpoint_->generation()) {}

  HRESULT Initialize(AUDCLNT_SHAREMODE /*mode*/, DWORD flags, REFERENCE_TIME buffer_duration, REFERENCE_TIME period,
                     const WAVEFORMATEX* record, const GUID* /*session*/) override {
    const std::optional<Format> format = Note(FormatCall::Kind::kInitialize, record, flags, buffer_duration);
    return Call("IAudioClient::Initialize", [&] {
      if (stream_) return AUDCLNT_E_ALREADY_INITIALIZED;
      if (record == nullptr) return E_POINTER;
      if (!format || period != 0) return E_INVALIDARG;
      if (!endpoint_->Accepts(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
      return Open(*format, flags, std::max(buffer_duration, kShortestBufferHns));
    });
  }

  HRESULT IsFormatSupported(AUDCLNT_SHAREMODE /*mode*/, const WAVEFORMATEX* record, WAVEFORMATEX** closest) override {
    const std::optional<Format> format = Note(FormatCall::Kind::kIsSupported, record, 0, 0);
    return Call("IAudioClient::IsFormatSupported", [&] {
      if (record == nullptr || closest == nullptr) return E_POINTER;
      *closest = nullptr;
      if (!format) return E_INVALIDARG;
      if (endpoint_->Accepts(*format)) return S_OK;
      if (!endpoint_->config().suggests_closest_format) return AUDCLNT_E_UNSUPPORTED_FORMAT;
      *closest = sound::NewFormatRecord(endpoint_->config().mix_format);
      return S_FALSE;
    });
  }

  HRESULT GetMixFormat(WAVEFORMATEX** record) override {
    return Call("IAudioClient::GetMixFormat", [&] {
      return record == nullptr ? E_POINTER : Give(record, sound::NewFormatRecord(endpoint_->config().mix_format));
    });
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME* default_period, REFERENCE_TIME* minimum_period) override {
    return Call("IAudioClient::GetDevicePeriod", [&] {
      const bool gave_minimum = SUCCEEDED(Give(minimum_period, kPeriodHns));
      return SUCCEEDED(Give(default_period, kPeriodHns)) || gave_minimum ? S_OK : E_POINTER;
    });
  }

  HRESULT GetBufferSize(UINT32* frames) override {
    return CallOpen("IAudioClient::GetBufferSize", [&] { return Give(frames, buffer_frames_); });
  }

  HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
    return CallOpen("IAudioClient::GetStreamLatency",
                    [&] { return Give(latency, REFERENCE_TIME{endpoint_->config().stream_latency_hns}); });
  }

  HRESULT GetCurrentPadding(UINT32* frames) override {
    return CallOpen("IAudioClient::GetCurrentPadding", [&] { return Give(frames, stream_->queued_frames()); });
  }

  HRESULT Start() override {
    return CallOpen("IAudioClient::Start", [&] {
      if (stream_->running()) return AUDCLNT_E_NOT_STOPPED;
      if (event_driven_ && !stream_->on_period) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
      stream_->Start();
      return S_OK;
    });
  }

  HRESULT Stop() override {
    return CallOpen("IAudioClient::Stop", [&] {
      const bool was_running = stream_->running();
      stream_->Stop();
      return was_running ? S_OK : S_FALSE;
    });
  }

  HRESULT Reset() override {
    return CallOpen("IAudioClient::Reset", [&] {
      if (stream_->running()) return AUDCLNT_E_NOT_STOPPED;
      stream_->Reset();
      return S_OK;
    });
  }

  HRESULT SetEventHandle(HANDLE event) override {
    return CallOpen("IAudioClient::SetEventHandle", [&] {
      if (!event_driven_) return AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED;
      if (!kernel::IsEvent(event)) return E_INVALIDARG;
      stream_->on_period = [event] { kernel::SignalEvent(event); };
      return S_OK;
    });
  }

  HRESULT GetService(REFIID iid, void** service) override {
    return CallOpen("IAudioClient::GetService", [&] {
      const auto play = std::dynamic_pointer_cast<PlayStream>(stream_);
      const auto record = std::dynamic_pointer_cast<RecordStream>(stream_);
      if (iid == IAudioCaptureClient::kId) {
        return record ? com::MakeAs<CaptureClient, IAudioCaptureClient>(service, record)
                      : AUDCLNT_E_WRONG_ENDPOINT_TYPE;
      }
      if (iid == IAudioRenderClient::kId) {
        return play ? com::MakeAs<RenderClient, IAudioRenderClient>(service, play, buffer_frames_)
                    : AUDCLNT_E_WRONG_ENDPOINT_TYPE;
      }
      return iid == IAudioClock::kId && play ? com::MakeAs<Clock, IAudioClock>(service, play) : E_NOINTERFACE;
    });
  }

 private:
  HRESULT Call(std::string_view name, const auto& body) const {
    return com::Call(name,
                     [&] { return generation_ == endpoint_->generation() ? body() : AUDCLNT_E_DEVICE_INVALIDATED; });
  }

  HRESULT CallOpen(std::string_view name, const auto& body) const {
    return Call(name, [&] { return stream_ ? body() : AUDCLNT_E_NOT_INITIALIZED; });
  }

  /// Reads the format and enters the call in the endpoint's log, whatever the fault hook then does to it.
  std::optional<Format> Note(FormatCall::Kind kind, const WAVEFORMATEX* record, DWORD flags, REFERENCE_TIME duration) {
    const kernel::Lock lock;
    const std::optional<Format> format = record ? sound::ReadFormat(record) : std::nullopt;
    if (format) endpoint_->Note({kind, *format, flags, duration});
    return format;
  }

  HRESULT Open(const Format& format, DWORD flags, REFERENCE_TIME buffer_hns) {
    const bool is_speaker = endpoint_->config().flow == Flow::kRender;
    const bool is_loopback = (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) != 0;
    if (is_loopback && !is_speaker) return AUDCLNT_E_WRONG_ENDPOINT_TYPE;

    event_driven_ = (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) != 0;
    buffer_frames_ = static_cast<UINT32>((buffer_hns * format.rate_hz + kHnsPerSecond - 1) / kHnsPerSecond);
    if (is_speaker && !is_loopback) {
      stream_ = std::make_shared<PlayStream>(endpoint_, format);
    } else {
      stream_ = std::make_shared<RecordStream>(endpoint_, format, buffer_frames_);
    }
    return S_OK;
  }

  const sound::EndpointPtr endpoint_;
  const int generation_;
  std::shared_ptr<sound::Stream> stream_;
  UINT32 buffer_frames_ = 0;
  bool event_driven_ = false;
};

}  // namespace

HRESULT NewAudioClient(const sound::EndpointPtr& endpoint, void** object) {
  return com::MakeAs<AudioClient, IAudioClient>(object, endpoint);
}

}  // namespace standin::core_audio
