#pragma once

#include "fickle_peer.h"
#include "support/files.h"
#include "weather.h"

namespace test {

/// What all clients of a storm draw on.
struct StormWorld {
  explicit StormWorld(uint32_t seed);

  /// A file to play: sound, damaged or missing.
  std::string AnySoundFile();

  Dice dice;
  Weather weather{dice};
  const TempDir folder;
  const FicklePeer::Frames& frames;
};

/// A stream with the peer that it calls, which goes right after it.
template <typename Stream>
struct Attended {
  void Reset(Stream* next_stream = nullptr, std::unique_ptr<FicklePeer> next_peer = nullptr) {
    stream.reset(next_stream);
    peer = std::move(next_peer);
  }

  std::unique_ptr<FicklePeer> peer;
  Owned<Stream> stream;
};

/// An engine object and a stream of each kind, with random operations on them.
class RandomClient {
 public:
  explicit RandomClient(StormWorld& world);
  ~RandomClient();

  varadid::IAudioEngine& engine() { return *engine_; }

  /// Any operation. One thread at a time.
  void Act();
  /// An operation of those that any thread may call on a stream.
  void UseAStream();

 private:
  std::unique_ptr<FicklePeer> NewPeer();
  /// Mostly the peer, and otherwise null.
  FicklePeer* Maybe(const std::unique_ptr<FicklePeer>& peer) { return dice_.OneIn(10) ? nullptr : peer.get(); }
  int AnyCodec() { return dice_.Mostly(dice_.Among(FicklePeer::kCodecs)); }
  double AnySpeed();
  std::string AnyNewFile();

  void ReplaceAStream();
  void UseCapture();
  void UseRender();
  void UseChannel();
  void UseFilePlayer();
  void UsePackerOrPlayer();
  void SteerDevices();
  void ChangeAListener();
  void UseARecorder();
  void Push();
  void AskForStatistics();

  StormWorld& world_;
  Dice& dice_;
  const Owned<varadid::IAudioEngine> engine_;
  std::unique_ptr<FicklePeer> event_listener_ = NewPeer();
  std::unique_ptr<FicklePeer> raw_audio_listener_ = NewPeer();
  std::unique_ptr<FicklePeer> mix_listener_ = NewPeer();
  Attended<varadid::IAudioCapture> capture_;
  Attended<varadid::IAudioRender> render_;
  Attended<varadid::IAudioChannel> channel_;
  Attended<varadid::IAudioFramePacker> packer_;
  Attended<varadid::IAudioFramePlayer> player_;
  Attended<varadid::IAudioFilePlayer> file_player_;
};

}  // namespace test
