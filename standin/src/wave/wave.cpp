/*
 * Implements the waveIn and waveOut calls on top of the simulated endpoints. Open puts a Device in
 * a global list and returns its address as the handle, and later calls look that handle up before
 * using it. A Device feeds written headers to a PlayStream or fills queued ones from a
 * RecordStream, and each period's callback retires the headers that are finished. Clients learn of
 * this from WHDR_DONE in the header, as the callback arguments of the open calls are ignored.
 */
#include "wave/wave.h"

#include <algorithm>
#include <deque>
#include <list>

#include "sound/machine.h"

namespace standin::wave {
namespace {

constexpr DWORD kCommunicationDeviceFlag = 0x10;
constexpr UINT kQueryInstanceId = 0x811;
constexpr UINT kQueryInstanceIdSize = 0x812;

/// An open wave device: a stream on an endpoint, and the headers that wait at it.
class Device {
 public:
  // Exactly one of the two streams is made, according to the endpoint's direction. The callbacks
  // capture `this`, so a Device must stay at one address; the list it lives in sees to that. A
  // recording stream holds about one second before it loses packets.
  Device(const sound::EndpointPtr& endpoint, UINT index, const Format& format) : index_(index), format_(format) {
    if (endpoint->config().flow == Flow::kRender) {
      play_.emplace(endpoint, format).on_period = [this] { RetirePlayed(); };
    } else {
      record_.emplace(endpoint, format, format.rate_hz).on_period = [this] { FillHeaders(); };
    }
  }

  UINT index() const { return index_; }
  bool busy() const { return !queue_.empty(); }
  MMRESULT GetId(UINT* index) { return Give(index, index_); }

  MMRESULT GetPosition(MMTIME* time) {
    // Other time formats are refused rather than replaced by one that is supported.
    if (time->wType != TIME_SAMPLES) return MMSYSERR_INVALPARAM;
    const WaveDrivers& drivers = Drivers();
    const auto frames = static_cast<double>(play_ ? play_->PlayedFrames() : frames_);
    // Scales the position by the driver's speed and wraps it like a counter of `position_bits`
    // bits. With 16 bits and a speed of 1, frame 70000 is reported as 4464. The 64-bit 1 allows a
    // width of 32.
    return Give(&time->u.sample, static_cast<DWORD>(static_cast<uint64_t>(frames * drivers.position_speed) %
                                                    (uint64_t{1} << drivers.position_bits)));
  }

  MMRESULT Prepare(WAVEHDR* header) { return Give(&header->dwFlags, header->dwFlags | WHDR_PREPARED); }

  MMRESULT Unprepare(WAVEHDR* header) {
    // The queue still points to this header, so the client may not have it back yet.
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    return Give(&header->dwFlags, header->dwFlags & ~WHDR_PREPARED);
  }

  // Serves both waveOutWrite and waveInAddBuffer. The header remains the client's, but has to stay
  // valid until it is retired, because only its address is queued.
  MMRESULT Queue(WAVEHDR* header) {
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    // Also clears WHDR_DONE from an earlier use, so a header can be queued again without preparing
    // it anew.
    header->dwFlags = WHDR_PREPARED | WHDR_INQUEUE;
    // FillHeaders appends at this offset, so a reused header must begin at 0.
    header->dwBytesRecorded = 0;
    queue_.push_back(header);
    if (play_) {
      // The stream gets the whole buffer at once, and the header then waits only to be marked as
      // done. Playing begins with the first write, while recording waits for Start.
      play_->Write({reinterpret_cast<const BYTE*>(header->lpData), header->dwBufferLength});
      play_->Start();
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    // For input devices only, since `record_` is empty on an output.
    record_->Start();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Stop() {
    // Headers stay in the queue, a partly filled one included. Reset is what hands them back.
    stream().Stop();
    return MMSYSERR_NOERROR;
  }

  MMRESULT Reset() {
    while (busy()) Retire();
    // By now every waiting header has been marked as done, played or not. The stream's position
    // and `frames_` must return to 0 together, or RetirePlayed would compare counts with different
    // starting points.
    stream().Reset();
    frames_ = 0;
    return Stop();
  }

 private:
  sound::Stream& stream() { return play_ ? static_cast<sound::Stream&>(*play_) : *record_; }

  void Retire() {
    // Dropping WHDR_INQUEUE gives the header back to the client, so it must not be touched after
    // this.
    queue_.front()->dwFlags = WHDR_PREPARED | WHDR_DONE;
    queue_.pop_front();
  }

  void RetirePlayed() {
    while (busy()) {
      // `frames_` is where the previous header ended. With frames of 4 bytes, two headers of 1920
      // bytes end at 480 and 960, and each is retired once the played position reaches its end.
      const uint64_t end = frames_ + queue_.front()->dwBufferLength / format_.frame_bytes();
      if (end > play_->PlayedFrames()) return;
      frames_ = end;
      Retire();
    }
  }

  // A header shows its bytes as they come in. What finds no header is lost.
  void FillHeaders() {
    sound::Bytes bytes;
    record_->MovePacketsTo(bytes);
    // Counts everything recorded, even what finds no header, so the position keeps moving while
    // the queue is empty.
    frames_ += bytes.size() / format_.frame_bytes();
    for (size_t at = 0; at < bytes.size() && busy();) {
      WAVEHDR& header = *queue_.front();
      // Takes what fits in the oldest header. If 1920 bytes arrive for headers of 1000, the first
      // is filled and retired and the next holds 920 until more comes.
      const auto count = std::min<DWORD>(header.dwBufferLength - header.dwBytesRecorded, bytes.size() - at);
      std::copy_n(&bytes[at], count, header.lpData + header.dwBytesRecorded);
      at += count;
      header.dwBytesRecorded += count;
      // A header of length 0 is retired here as well, which keeps the loop from standing still on
      // it.
      if (header.dwBytesRecorded == header.dwBufferLength) Retire();
    }
  }

  const kernel::LiveObject alive_{"wave device"};
  const UINT index_;
  const Format format_;
  std::optional<sound::PlayStream> play_;
  std::optional<sound::RecordStream> record_;
  // Oldest first. The headers belong to the client.
  std::deque<WAVEHDR*> queue_;
  uint64_t frames_ = 0;  // Recorded, or in the headers that have been played.
};

// A list, because its elements keep their addresses when others are added or removed, and those
// addresses are the handles.
std::list<Device>& Devices() { return kernel::Immortal<std::list<Device>>(); }

// Compares addresses without following `handle`, so a closed handle or a plain number simply isn't
// found.
Device* Find(const void* handle) {
  const auto found = std::ranges::find(Devices(), handle, [](const Device& one) -> const void* { return &one; });
  return found == Devices().end() ? nullptr : &*found;
}

MMRESULT Use(const char* name, const void* handle, auto method, auto... arguments) {
  // The lookup is part of the call itself, so no method runs on a handle that isn't open.
  return Call(name, [&] { return Find(handle) ? (Find(handle)->*method)(arguments...) : MMSYSERR_INVALHANDLE; });
}

UINT Count(Flow flow) {
  const kernel::Lock lock;
  return static_cast<UINT>(sound::ActiveEndpoints(flow).size());
}

// `device` is an index or an open handle.
sound::EndpointPtr EndpointOf(Flow flow, UINT_PTR device) {
  const auto endpoints = sound::ActiveEndpoints(flow);
  // A plain index matches no open device and is used as it is. A handle yields the index it was
  // opened with, which is then applied to the endpoints active now.
  const UINT_PTR index = IndexOfOpenDevice(reinterpret_cast<const void*>(device)).value_or(device);
  return index < endpoints.size() ? endpoints[index] : nullptr;
}

MMRESULT GetCaps(const char* name, Flow flow, UINT_PTR device, WAVEINCAPSW& caps) {
  return Call(name, [&] {
    const sound::EndpointPtr endpoint = EndpointOf(flow, device);
    if (!endpoint) return MMSYSERR_BADDEVICEID;
    // The formats and the two channels are the same for every endpoint; only the name is the
    // endpoint's own.
    caps = {1, 1, 0x100, {}, WAVE_FORMAT_48M16 | WAVE_FORMAT_48S16, 2};
    CopyName(endpoint->config().name, caps.szPname);
    return MMSYSERR_NOERROR;
  });
}

MMRESULT ErrorText(MMRESULT result, LPWSTR text, UINT capacity) {
  swprintf(text, capacity, L"Multimedia error %u.", result);
  return MMSYSERR_NOERROR;
}

MMRESULT Message(const char* name, Flow flow, UINT_PTR device, UINT message, DWORD_PTR first, DWORD_PTR second) {
  return Call(name, [&] {
    const sound::EndpointPtr endpoint = EndpointOf(flow, device);
    if (!endpoint) return MMSYSERR_BADDEVICEID;
    const std::wstring id = endpoint->id();
    // Includes the terminating null. A client first asks for this size, then passes a buffer with
    // its size in bytes as `second`; an id of 10 characters needs room for 11.
    const size_t bytes = (id.size() + 1) * sizeof(WCHAR);
    if (message == kQueryInstanceIdSize) return Give(reinterpret_cast<ULONG*>(first), static_cast<ULONG>(bytes));
    // A buffer that is too small gets the same answer as an unknown message.
    if (message != kQueryInstanceId || second < bytes) return MMSYSERR_NOTSUPPORTED;
    std::copy_n(id.c_str(), id.size() + 1, reinterpret_cast<WCHAR*>(first));
    return MMSYSERR_NOERROR;
  });
}

// Checks the device before the format, so a bad index is reported even if the format is bad too.
// ReadFormat's test for consistency is the only one made of the format, which need not match the
// endpoint's, as the streams convert.
template <typename Handle>
MMRESULT Open(const char* name, Flow flow, Handle* handle, UINT index, const WAVEFORMATEX* record, DWORD flags) {
  return Call(name, [&] {
    const auto endpoints = sound::ActiveEndpoints(flow);
    if (index == WAVE_MAPPER) {
      const Role role = (flags & kCommunicationDeviceFlag) != 0 ? Role::kCommunications : Role::kConsole;
      // Without a default endpoint among the active ones, the search ends at the list's size,
      // which the next check turns into a bad device id.
      index = static_cast<UINT>(std::ranges::find(endpoints, sound::DefaultEndpoint(flow, role)) - endpoints.begin());
    }
    if (index >= endpoints.size()) return MMSYSERR_BADDEVICEID;
    const std::optional<Format> format = sound::ReadFormat(record);
    if (!format) return WAVERR_BADFORMAT;
    // A query stops before a Device is made and leaves `handle` alone.
    if ((flags & WAVE_FORMAT_QUERY) != 0) return MMSYSERR_NOERROR;
    return Give(handle, reinterpret_cast<Handle>(&Devices().emplace_back(endpoints[index], index, *format)));
  });
}

MMRESULT Close(const char* name, const void* handle) {
  return Call(name, [&] {
    if (!Find(handle)) return MMSYSERR_INVALHANDLE;
    // An output has to finish playing or be reset first, and an input with waiting headers has to
    // be reset.
    if (Find(handle)->busy()) return WAVERR_STILLPLAYING;
    // Destroying the Device also destroys its stream, which detaches itself from the endpoint if
    // it is still running.
    Devices().remove_if([&](const Device& one) { return &one == handle; });
    return MMSYSERR_NOERROR;
  });
}

}  // namespace

// Finds inputs and outputs alike. The mixer calls use it to get from a wave handle to a mixer.
std::optional<UINT> IndexOfOpenDevice(const void* handle) {
  return Find(handle) ? std::optional(Find(handle)->index()) : std::nullopt;
}

}  // namespace standin::wave

using namespace standin::wave;
using standin::Flow;

UINT waveOutGetNumDevs() { return Count(Flow::kRender); }
MMRESULT waveOutGetDevCapsW(UINT_PTR device, WAVEOUTCAPSW* caps, UINT /*size*/) {
  caps->dwSupport = Drivers().output_support;
  return GetCaps("waveOutGetDevCapsW", Flow::kRender, device, *caps);
}
MMRESULT waveOutGetErrorTextW(MMRESULT result, LPWSTR text, UINT capacity) { return ErrorText(result, text, capacity); }
MMRESULT waveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR first, DWORD_PTR second) {
  return Message("waveOutMessage", Flow::kRender, reinterpret_cast<UINT_PTR>(device), message, first, second);
}
MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags) {
  return Open("waveOutOpen", Flow::kRender, handle, device, format, flags);
}
MMRESULT waveOutGetID(HWAVEOUT handle, UINT* device) { return Use("waveOutGetID", handle, &Device::GetId, device); }
MMRESULT waveOutGetPosition(HWAVEOUT handle, MMTIME* time, UINT /*size*/) {
  return Use("waveOutGetPosition", handle, &Device::GetPosition, time);
}
MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveOutPrepareHeader", handle, &Device::Prepare, header);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveOutUnprepareHeader", handle, &Device::Unprepare, header);
}
MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveOutWrite", handle, &Device::Queue, header);
}
MMRESULT waveOutReset(HWAVEOUT handle) { return Use("waveOutReset", handle, &Device::Reset); }
MMRESULT waveOutClose(HWAVEOUT handle) { return Close("waveOutClose", handle); }

MMRESULT waveOutSetVolume(HWAVEOUT /*handle*/, DWORD volume) {
  // One volume is kept for all outputs. The handle is not looked up, so the call works without an
  // open device.
  return Call("waveOutSetVolume", [&] { return Give(&Drivers().output_volume, volume); });
}
MMRESULT waveOutGetVolume(HWAVEOUT /*handle*/, DWORD* volume) {
  return Call("waveOutGetVolume", [&] { return Give(volume, Drivers().output_volume); });
}

UINT waveInGetNumDevs() { return Count(Flow::kCapture); }
MMRESULT waveInGetDevCapsW(UINT_PTR device, WAVEINCAPSW* caps, UINT /*size*/) {
  return GetCaps("waveInGetDevCapsW", Flow::kCapture, device, *caps);
}
MMRESULT waveInGetErrorTextW(MMRESULT result, LPWSTR text, UINT capacity) { return ErrorText(result, text, capacity); }
MMRESULT waveInMessage(HWAVEIN device, UINT message, DWORD_PTR first, DWORD_PTR second) {
  return Message("waveInMessage", Flow::kCapture, reinterpret_cast<UINT_PTR>(device), message, first, second);
}
MMRESULT waveInOpen(HWAVEIN* handle, UINT device, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags) {
  return Open("waveInOpen", Flow::kCapture, handle, device, format, flags);
}
MMRESULT waveInGetID(HWAVEIN handle, UINT* device) { return Use("waveInGetID", handle, &Device::GetId, device); }
MMRESULT waveInGetPosition(HWAVEIN handle, MMTIME* time, UINT /*size*/) {
  return Use("waveInGetPosition", handle, &Device::GetPosition, time);
}
MMRESULT waveInPrepareHeader(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveInPrepareHeader", handle, &Device::Prepare, header);
}
MMRESULT waveInUnprepareHeader(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveInUnprepareHeader", handle, &Device::Unprepare, header);
}
// Only queues the header. Recording begins with waveInStart, so buffers can be added before it.
MMRESULT waveInAddBuffer(HWAVEIN handle, WAVEHDR* header, UINT /*size*/) {
  return Use("waveInAddBuffer", handle, &Device::Queue, header);
}
MMRESULT waveInReset(HWAVEIN handle) { return Use("waveInReset", handle, &Device::Reset); }
MMRESULT waveInStart(HWAVEIN handle) { return Use("waveInStart", handle, &Device::Start); }
MMRESULT waveInStop(HWAVEIN handle) { return Use("waveInStop", handle, &Device::Stop); }
MMRESULT waveInClose(HWAVEIN handle) { return Close("waveInClose", handle); }
