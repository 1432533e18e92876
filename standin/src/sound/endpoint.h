#pragma once

#include <standin/sound_system.h>

#include <memory>
#include <optional>
#include <vector>

#include "kernel/kernel.h"
#include "sound/room.h"
#include "sound/stream.h"
#include "sound/track.h"

namespace standin::sound {

/// A speaker or microphone with its audio engine. While a stream runs on it, it wakes at the start of each period:
/// a speaker mixes the period that begins, a microphone delivers the one that has ended.
/// What a test calls takes the kernel's lock; the rest is used under it.
class SimulatedEndpoint final : public Endpoint, public std::enable_shared_from_this<SimulatedEndpoint> {
 public:
  /// Its clock reads 0 at `origin_ns` on the system's.
  SimulatedEndpoint(EndpointConfig config, int64_t origin_ns);

  std::wstring id() const override { return config_.id; }
  void SetSignal(Signal signal) override;
  void SetRoom(Endpoint& speaker, Room room) override;
  void StartRecording() override;
  Recording TakeRecording() override;
  void SetState(EndpointState state) override;
  void Remove() override;
  void MakeDefault() override;
  void MakeDefault(Role role) override;
  void SetFormats(Format mix_format, std::vector<Format> accepted_formats) override;
  void SetStalled(bool stalled) override { Store(stalled_, stalled); }
  void SetPacketsSilent(bool silent) override { Store(packets_silent_, silent); }
  float volume() const override { return Load(volume_); }
  void SetVolume(float volume) override { Store(volume_, volume); }
  bool muted() const override { return Load(muted_); }
  void SetMuted(bool muted) override { Store(muted_, muted); }
  float session_volume() const override { return Load(session_volume_); }
  void SetSessionVolume(float volume) override { Store(session_volume_, volume); }
  float level_db(size_t level_part) const override { return Load(config_.level_parts.at(level_part).level_db); }
  int running_streams() const override;
  int underruns() const override { return Load(underruns_); }
  int overruns() const override { return Load(overruns_); }
  std::vector<FormatCall> TakeFormatCalls() override;

  const EndpointConfig& config() const { return config_; }
  bool active() const { return config_.state == EndpointState::kActive; }
  /// Changes whenever what was opened on the endpoint becomes invalid.
  int generation() const { return generation_; }
  bool packets_silent() const { return packets_silent_; }
  bool Accepts(const Format& format) const;
  int64_t StartNs(int64_t period) const;

  /// Without a word to the listeners.
  void ChangeState(EndpointState state);
  void SetLevelDb(size_t level_part, float level_db) { config_.level_parts.at(level_part).level_db = level_db; }
  void Note(const FormatCall& call) { format_calls_.push_back(call); }
  void CountUnderruns(int periods) { underruns_ += periods; }
  void CountOverrun() { ++overruns_; }

  /// For streams, as they start and stop.
  void Attach(Stream& stream);
  void Detach(Stream& stream);

 private:
  template <typename T>
  static T Load(const T& field) {
    const kernel::Lock lock;
    return field;
  }
  template <typename T>
  static void Store(T& field, T value) {
    const kernel::Lock lock;
    field = value;
  }

  int rate_hz() const { return config_.mix_format.rate_hz; }
  int channels() const { return config_.mix_format.channels; }
  double ClockSpeed() const { return 1 + config_.clock_ppm * 1e-6; }
  float Gain() const;

  void Invalidate();
  void ScheduleAfter(int64_t period);
  int64_t CurrentPeriod() const;
  void OnPeriod(int64_t period);
  void Render(int64_t period);
  void Capture(int64_t period);
  void SynthesiseSignal(int64_t period);
  void AddRoom(int64_t period);
  void Radiate(int64_t period);
  void Keep(int64_t period);

  EndpointConfig config_;
  const int64_t origin_ns_;
  int generation_ = 0;
  bool stalled_ = false;
  bool packets_silent_ = false;
  bool muted_ = false;
  float volume_ = 1;
  float session_volume_ = 1;
  int underruns_ = 0;
  int overruns_ = 0;
  std::vector<FormatCall> format_calls_;

  std::vector<Stream*> streams_;  // Those that run.
  kernel::TimerId timer_ = 0;
  Samples sound_;  // The period at hand.

  Signal signal_;
  std::optional<int64_t> signal_origin_;  // The number of its frame 0.

  std::optional<Track> air_;  // A speaker's recent sound in mono, once a microphone listens.
  Samples mono_;
  std::shared_ptr<SimulatedEndpoint> heard_speaker_;
  std::optional<RoomPath> room_;

  bool keeps_sound_ = false;
  std::optional<int64_t> kept_from_;  // The number of the first frame in `kept_`.
  Samples kept_;
};

}  // namespace standin::sound
