#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The simulated machine's sound hardware, scripted by tests and examples:
///
///     standin::SoundSystem sound;
///     standin::Endpoint& speaker = sound.Add(standin::Speaker(L"Speakers"));
///     standin::Endpoint& microphone = sound.Add(standin::Microphone(L"Microphone"));
///     microphone.SetSignal(standin::Clip(talker, 1));
///     microphone.SetRoom(speaker, {.delay_ms = 40, .impulse_response = {0.5f}});
///
/// Endpoints run on the stand-in's clock, and only while a stream is running on them. Samples are floats with full
/// scale at 1; a 16-bit sample s is s / 32768, so integer audio passes through exactly. Everything here may be called
/// from any thread.
namespace standin {

enum class Flow { kRender, kCapture };
enum class Role { kConsole, kMultimedia, kCommunications };
enum class EndpointState : uint32_t { kActive = 1, kDisabled = 2, kNotPresent = 4, kUnplugged = 8 };

enum class Encoding { kInteger, kFloat, kUnknown };

struct Format {
  int rate_hz = 48000;
  int channels = 2;
  int bits = 16;
  Encoding encoding = Encoding::kInteger;
  bool extensible = false;    ///< Described by the long format record, with a sub-format and a channel mask.
  uint32_t channel_mask = 0;  ///< Extensible formats only.

  int frame_bytes() const { return channels * bits / 8; }
  bool operator==(const Format&) const = default;
};

inline Format Pcm16(int rate_hz, int channels) { return {rate_hz, channels, 16, Encoding::kInteger}; }
/// 32-bit float in the extensible record with the usual mask: what sound cards mix in.
Format FloatMix(int rate_hz, int channels);

/// A level control in an endpoint's topology, such as L"microphone boost". Its level scales the signal.
struct LevelPart {
  std::wstring name{};
  float min_db = 0;
  float max_db = 30;
  float level_db = 0;
};

struct EndpointConfig {
  Flow flow = Flow::kRender;
  std::wstring name{};
  std::wstring id{};  ///< Empty: one is made up. Made-up ids sort in the order of adding, within a flow.
  EndpointState state = EndpointState::kActive;

  /// The format of the endpoint's own signal. A stream can always be opened in it.
  Format mix_format = FloatMix(48000, 2);
  /// Other formats that streams may have. They are converted, in rate too.
  std::vector<Format> accepted_formats{};
  /// Whether any other format is answered with the mix format as the closest match, or just refused.
  bool suggests_closest_format = true;

  /// How much faster than the system's clock the endpoint's runs, in parts per million. The clocks agree when the
  /// SoundSystem is made, so where one's periods fall against another's does not depend on what ran before.
  double clock_ppm = 0;
  /// Sizes of the capture or loopback packets, in frames, used in turn. Empty: one packet per 10 ms period.
  std::vector<uint32_t> packet_frames{};
  /// What a Core Audio stream reports as its latency, in units of 100 ns. Only reported: it delays nothing.
  int64_t stream_latency_hns = 30'000;
  /// The controls between the jack and the endpoint, in order.
  std::vector<LevelPart> level_parts{};
  /// Whether the volume control says the volume is set in hardware. It works the same either way.
  bool hardware_volume = true;
  /// The friendly-name property holds a number in place of the name, as a faulty driver's may.
  bool name_is_a_number = false;
};

/// Ordinary endpoints: they mix in float and also take 16-bit streams of the same rate and channel count.
EndpointConfig Speaker(std::wstring name, int rate_hz = 48000, int channels = 2);
EndpointConfig Microphone(std::wstring name, int rate_hz = 48000, int channels = 2);

/// A sound, sample by sample, at the rate of the endpoint's mix format. It is called with rising frame numbers under
/// the sound system's lock, so it must not call the stand-in.
using Signal = std::function<float(int64_t frame, int channel)>;

/// Interleaved samples, played once or for ever. Mono goes to every channel.
Signal Clip(const std::vector<int16_t>& samples, int channels, bool looped = false);

/// The acoustic path from a speaker (the mean of its channels) to every channel of a microphone.
struct Room {
  double delay_ms = 0;  ///< Up to 2 s, with the impulse response.
  /// At the microphone's rate. Only taps that are not zero cost time, so a long call wants a sparse one.
  std::vector<float> impulse_response{1.0f};
  float noise_rms = 0;  ///< White noise at the microphone.
};

/// What an endpoint played or heard, interleaved, in the rate and channels of its mix format.
struct Recording {
  int rate_hz = 0;
  int channels = 0;
  double start_seconds = 0;  ///< When the first frame sounded, on the stand-in's clock.
  std::vector<float> samples{};

  /// One channel, or all of them interleaved, as 16-bit samples.
  std::vector<int16_t> Channel16(int channel) const;
  std::vector<int16_t> Interleaved16() const;
};

/// One question about a format, or one attempt to open a stream in it.
struct FormatCall {
  enum class Kind { kIsSupported, kInitialize };

  Kind kind = Kind::kIsSupported;
  Format format{};
  uint32_t stream_flags = 0;        ///< kInitialize only.
  int64_t buffer_duration_hns = 0;  ///< kInitialize only; in units of 100 ns.
};

/// A speaker or a microphone. Owned by the SoundSystem.
class Endpoint {
 public:
  virtual std::wstring id() const = 0;

  /// What a microphone hears (the near talker), or what other programs play on a speaker; null for nothing.
  /// Frame 0 is the first frame that the endpoint carries from now on; after that the signal follows the clock.
  virtual void SetSignal(Signal signal) = 0;
  /// Microphones: hear `speaker` as well. May be called again to change the room.
  virtual void SetRoom(Endpoint& speaker, Room room) = 0;

  /// Keeps the endpoint's sound from the first frame it carries from now on. Pauses are kept as silence.
  virtual void StartRecording() = 0;
  /// Hands over what has been kept so far; the next part goes on without a gap.
  virtual Recording TakeRecording() = 0;

  /// Hot-plug. Leaving kActive invalidates the open streams and passes the endpoint's default roles on; an endpoint
  /// that becomes active takes the roles that nobody holds. Returns once the listeners have been told, on another
  /// thread.
  virtual void SetState(EndpointState state) = 0;
  /// As SetState(kNotPresent), but announced as a removal.
  virtual void Remove() = 0;
  /// Makes this the default endpoint of its flow, for every role or for one.
  virtual void MakeDefault() = 0;
  virtual void MakeDefault(Role role) = 0;
  /// What the user does in the control panel: invalidates the open streams, without a notification.
  virtual void SetFormats(Format mix_format, std::vector<Format> accepted_formats) = 0;

  /// A stalled endpoint moves no audio and signals no events, but its calls succeed.
  virtual void SetStalled(bool stalled) = 0;
  /// Capture and loopback packets carry the silent flag, and rubbish in place of the sound.
  virtual void SetPacketsSilent(bool silent) = 0;

  // Volumes are linear gains from 0 to 1. Loopback hears the session's volume, but not the endpoint's or its mute.
  virtual float volume() const = 0;
  virtual void SetVolume(float volume) = 0;
  virtual bool muted() const = 0;
  virtual void SetMuted(bool muted) = 0;
  virtual float session_volume() const = 0;
  virtual void SetSessionVolume(float volume) = 0;  ///< As another program would.
  virtual float level_db(size_t level_part) const = 0;

  virtual int running_streams() const = 0;
  /// Periods in which a render stream ran dry and was fed again afterwards.
  virtual int underruns() const = 0;
  /// Packets lost because a capture or loopback stream was not read in time.
  virtual int overruns() const = 0;
  /// The calls since the last time, oldest first.
  virtual std::vector<FormatCall> TakeFormatCalls() = 0;

 protected:
  ~Endpoint() = default;
};

/// The machine has endpoints while this object lives. There is one at a time.
class SoundSystem {
 public:
  SoundSystem();
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  /// Plugs an endpoint in, and tells the listeners. The first active one of a flow becomes its default.
  Endpoint& Add(EndpointConfig config);
};

}  // namespace standin
