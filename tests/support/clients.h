/*
 * Implements callback interfaces of the engine so that a test can read from its own thread what
 * they deliver. Captured audio and device events land in an Inbox, which the test empties, while
 * counts and latest values sit in atomics and need no lock. In the other direction, RenderSource
 * loops a signal into the buffers it is handed, and Wire queues numbered packets until a frame
 * player pulls them. Owned holds engine objects and ends each with the call that its type expects.
 */
#pragma once

#include <ravoaudio/ravoaudio.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "support/codecs.h"

/// The client's side of the engine's streams. Any thread may call. None of them blocks with its mutex held, so they
/// work on simulated time too.
namespace test {

struct Ender {
  // The plain overload wins for an IAudioFilePlayer pointer; the template takes every other
  // pointer type, which must then have a Destroy().
  void operator()(varadid::IAudioFilePlayer* player) const { player->Release(); }
  void operator()(auto* object) const { object->Destroy(); }
};

template <typename T>
using Owned = std::unique_ptr<T, Ender>;

/// A list that one thread fills and another empties.
template <typename T>
class Inbox {
 public:
  void Add(std::span<const T> items) {
    const std::lock_guard guard(mutex_);
    items_.insert(items_.end(), items.begin(), items.end());
  }
  void Add(const T& item) { Add(std::span(&item, 1)); }

  // Swaps an empty list in under the lock, so the caller owns the result and each item is handed
  // out once.
  std::vector<T> Take() {
    const std::lock_guard guard(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<T> items_;
};

struct CaptureSink final : varadid::IAudioCaptureNotify {
  bool OnCaptureAudioData(const void* pcm, int bytes, int, int voice) override {
    audio.Add(PcmView(static_cast<const int16_t*>(pcm), bytes / sizeof(int16_t)));
    // Stored after the audio is added, so a thread that sees the new value knows its block has
    // reached the inbox.
    vad = voice;
    return true;
  }
  bool OnVolumeVisNotify(int* loudness) override {
    level = *loudness;
    return true;
  }

  Inbox<int16_t> audio;
  // Stays -1 until the first callback stores a value, as `level` does.
  std::atomic<int> vad = -1;
  std::atomic<int> level = -1;
};

/// Plays a signal for ever.
struct RenderSource final : varadid::IAudioRenderNotify {
  explicit RenderSource(Pcm pcm) : signal(std::move(pcm)) {}

  bool OnRenderAudioData(void* buffer, int bytes, int, int) override {
    // Claims the block's range in one atomic step, then reads through a local index that wraps:
    // with a signal of 4 samples and 6 already pulled, 8 bytes take indices 2, 3, 0, 1 and leave
    // `pulled` at 10. The signal must not be empty, since its size is the divisor.
    size_t at = pulled.fetch_add(bytes / 2);
    std::generate_n(static_cast<int16_t*>(buffer), bytes / 2, [&] { return signal[at++ % signal.size()]; });
    return true;
  }
  void GetAudioFormat(int*, int*) override {}
  bool OnVolumeVisNotify(int*) override { return true; }

  const Pcm signal;
  std::atomic<size_t> pulled = 0;  ///< Samples.
};

/// Carries frames from a packer, or from the test, to a frame player.
class Wire final : public varadid::IAudioFramePackerNotify, public varadid::IAudioFramePlayerNotify {
 public:
  explicit Wire(int codec) : codec_(codec) {}

  /// The next frame; one that is too large is split.
  void Send(std::string_view frame) { Send(frame, codec_); }
  void Send(std::string_view frame, int codec) {
    const std::lock_guard guard(mutex_);
    // The step and the copy limit below must agree, or the pieces would not join up. An empty
    // frame queues nothing.
    for (size_t at = 0; at < frame.size(); at += varadid::AudioFramePacket::kMaxPayloadBytes) {
      varadid::AudioFramePacket& packet = packets_.emplace_back();
      packet.frameLength = static_cast<uint16_t>(frame.copy(reinterpret_cast<char*>(packet.payload), 1024, at));
      // Counts up before use, so the first packet has index 1.
      packet.index = ++index_;
      packet.codecType = static_cast<uint8_t>(codec);
    }
  }
  void SendAll(const Packets& frames) {
    for (const std::string& frame : frames) Send(frame);
  }
  // Skips indices without queuing anything: after packet 5, Lose(3) makes the next one 9, which
  // the player sees as a gap.
  void Lose(uint32_t packets) {
    const std::lock_guard guard(mutex_);
    index_ += packets;
  }
  size_t Backlog() {
    const std::lock_guard guard(mutex_);
    return packets_.size();
  }

  void OnEncodedFrame(const void* data, int length, int, uint32_t, uint8_t) override {
    Send({static_cast<const char*>(data), static_cast<size_t>(length)});
    ++frames_sent;
  }

  bool PullAudioData(varadid::AudioFramePacket* packet, int, bool* hurry, double removed, double queued) override {
    *hurry = catch_up;
    // The player's figures are kept even when no packet is waiting; `packet` is then left
    // untouched.
    removed_ms = removed;
    queued_ms = queued;
    const std::lock_guard guard(mutex_);
    if (packets_.empty()) return false;
    *packet = packets_.front();
    packets_.pop_front();
    return true;
  }

  std::atomic<bool> catch_up = false;
  std::atomic<double> removed_ms = 0;
  std::atomic<double> queued_ms = 0;
  std::atomic<int> frames_sent = 0;

 private:
  const int codec_;
  std::mutex mutex_;
  std::deque<varadid::AudioFramePacket> packets_;
  uint32_t index_ = 0;
};

/// Counts the blocks of the nine taps, in the order of the interface.
struct TapCounter final : varadid::IAudioInfoNotify {
  using Samples = const int16_t*;
  void OnRecordRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[0]; }
  void OnRecordProcessedData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[1]; }
  void OnFinalCaptureData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[2]; }
  void OnSelectLoopbackRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[3]; }
  void OnLoopbackRawData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[4]; }
  void OnRecordOutputData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[5]; }
  void OnSelectLoopbackData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[6]; }
  void OnLoopbackData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[7]; }
  void OnExternalSourceData(Samples, uint32_t, uint32_t, uint32_t, uint8_t) override { ++blocks[8]; }

  std::atomic<int> blocks[9] = {};
};

struct EventLog final : varadid::IAudioEngineNotify {
  void OnRecordingDeviceState(int state) override { events.Add("recording " + std::to_string(state)); }
  void OnPlayoutDeviceState(int state) override { events.Add("playout " + std::to_string(state)); }
  void OnPhoneCallState(bool in_call) override { events.Add(std::string(in_call ? "call begins" : "call ends")); }
  // Leaves no entry in the log.
  void OnEngineEvent6() override {}
  void OnAudioDeviceRefreshed() override { events.Add(std::string("refreshed")); }

  Inbox<std::string> events;
};

}  // namespace test
