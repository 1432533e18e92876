// A client's queue on an endpoint, whichever API it was opened through. Used under the kernel's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>

#include "sound/samples.h"
#include "sound/track.h"

namespace standin::sound {

class SimulatedEndpoint;

class Stream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream();

  const Format& format() const { return format_; }
  bool running() const { return running_; }
  /// The endpoint has gone or changed its format. The stream has stopped, for good.
  bool invalidated() const;

  void Start();
  void Stop();
  /// Drops what is queued and sets the position to 0.
  virtual void Reset() = 0;
  virtual uint32_t queued_frames() const = 0;

  /// The endpoint calls one of these each period, with audio in its mix format, and then `on_period`.
  /// True when the stream has played into `mix`.
  virtual bool Play(int64_t /*period*/, Samples& /*mix*/) { return false; }
  virtual void Record(int64_t /*period*/, const Samples& /*sound*/) {}
  std::function<void()> on_period;

 protected:
  Stream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format);

  const std::shared_ptr<SimulatedEndpoint> endpoint_;
  const Format format_;

 private:
  const int generation_;
  bool running_ = false;
};

/// Audio on its way to a speaker. The endpoint takes each period's worth when that period begins.
class PlayStream final : public Stream {
 public:
  PlayStream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format);

  void Write(std::span<const BYTE> bytes);
  uint32_t queued_frames() const override;
  /// The frames that the endpoint has taken, and those of them that have sounded by now.
  uint64_t taken_frames() const { return taken_frames_; }
  uint64_t PlayedFrames() const;

  void Reset() override;
  bool Play(int64_t period, Samples& mix) override;

 private:
  Converter converter_;
  Samples queue_;
  Samples scratch_;
  uint64_t taken_frames_ = 0;
  size_t last_taken_frames_ = 0;
  int64_t last_taken_ns_ = 0;
  int dry_periods_ = 0;
};

/// Audio from a microphone, or on a speaker its loopback, in packets.
class RecordStream final : public Stream {
 public:
  struct Packet {
    Bytes bytes;
    uint32_t frames;
    uint64_t position;  ///< Of the first frame, counted from the stream's start.
    int64_t time_ns;    ///< When the first frame sounded.
    bool silent;
    bool follows_gap;
  };

  /// While `capacity_frames` or more are queued, new packets are lost.
  RecordStream(std::shared_ptr<SimulatedEndpoint> endpoint, const Format& format, uint32_t capacity_frames);

  /// The oldest packet, or null. It stays where it is until PopPacket.
  Packet* NextPacket() { return packets_.empty() ? nullptr : &packets_.front(); }
  void PopPacket();
  /// Appends all packets to `bytes`.
  void MovePacketsTo(Bytes& bytes);
  uint32_t queued_frames() const override { return queued_frames_; }

  void Reset() override;
  void Record(int64_t period, const Samples& sound) override;

 private:
  uint32_t NextPacketFrames(uint32_t pending_frames) const;

  const uint32_t capacity_frames_;
  Converter converter_;
  Samples scratch_;
  Bytes pending_;  // Not yet a whole packet.
  std::deque<Packet> packets_;
  uint32_t queued_frames_ = 0;
  uint64_t position_ = 0;
  size_t packets_made_ = 0;
  bool after_gap_ = true;
};

}  // namespace standin::sound
