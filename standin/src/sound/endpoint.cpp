/*
 * Simulates a speaker or microphone as a timer that handles one period of samples at a time in
 * sound_. The timer runs only while streams are attached: the first Attach starts it, the last
 * Detach cancels it, and OnPeriod rearms it. A speaker mixes its signal and streams, applies the
 * gain, then writes to air_ and to the recording. A microphone adds to its own signal what room_
 * hears in the speaker's air_, applies the gain, then feeds the recording and its streams. Frame
 * numbers follow from period numbers, so sound from different periods lines up even after a pause.
 */
#include "sound/endpoint.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "sound/machine.h"

namespace standin::sound {
namespace {

using kernel::Lock;

constexpr double kPeriodNs = static_cast<double>(kernel::kNsPerSecond) / kPeriodsPerSecond;
// Two seconds of room and a few periods, at the highest rate.
constexpr size_t kAirFrames = 400'000;

}  // namespace

SimulatedEndpoint::SimulatedEndpoint(EndpointConfig config, int64_t origin_ns)
    : config_(std::move(config)), origin_ns_(origin_ns) {}

void SimulatedEndpoint::SetSignal(Signal signal) {
  const Lock lock;
  signal_ = std::move(signal);
  // The next period synthesised becomes the new signal's frame 0.
  signal_origin_.reset();
}

void SimulatedEndpoint::SetRoom(Endpoint& speaker, Room room) {
  const Lock lock;
  heard_speaker_ = static_cast<SimulatedEndpoint&>(speaker).shared_from_this();
  if (config_.flow != Flow::kCapture || heard_speaker_->config_.flow != Flow::kRender) {
    kernel::Misuse("a room leads from a speaker to a microphone");
  }
  // Made only once, so a second microphone in front of the same speaker does not wipe the sound
  // that the first still needs.
  if (!heard_speaker_->air_) heard_speaker_->air_.emplace(kAirFrames);
  room_.emplace(room);
}

void SimulatedEndpoint::StartRecording() {
  const Lock lock;
  keeps_sound_ = true;
  kept_from_.reset();
  kept_.clear();
}

Recording SimulatedEndpoint::TakeRecording() {
  const Lock lock;
  const int64_t origin_frames = origin_ns_ / kernel::kNsPerSecond * rate_hz();
  // Frame numbers count on the endpoint's own clock, so they are divided by its speed. With an
  // origin of 3 s, a rate of 48000, no clock error and a first kept frame of 48000, this is
  // (144000 + 48000) / 48000 = 4 s.
  const double start_seconds =
      (static_cast<double>(origin_frames) + static_cast<double>(kept_from_.value_or(0)) / ClockSpeed()) / rate_hz();
  // The next recording continues where this one ends: after 480 frames from frame 1000, it starts
  // at 1480.
  if (kept_from_) *kept_from_ += std::ssize(kept_) / channels();
  return {rate_hz(), channels(), start_seconds, std::exchange(kept_, {})};
}

void SimulatedEndpoint::SetState(EndpointState state) { Plug(*this, state, Announcement::kStateChange); }

void SimulatedEndpoint::Remove() { Plug(*this, EndpointState::kNotPresent, Announcement::kRemoval); }

void SimulatedEndpoint::MakeDefault() {
  for (const Role role : kRoles) MakeDefault(role);
}

void SimulatedEndpoint::MakeDefault(Role role) { AssignRole(*this, role); }

void SimulatedEndpoint::SetFormats(Format mix_format, std::vector<Format> accepted_formats) {
  const Lock lock;
  // Comes first, so that streams stop while the format they were running with is still in place.
  Invalidate();
  config_.mix_format = mix_format;
  config_.accepted_formats = std::move(accepted_formats);

  // Frame numbers mean other times now.
  signal_origin_.reset();
  kept_from_.reset();
  kept_.clear();
  if (air_) air_.emplace(kAirFrames);
  if (room_) room_->Restart();
}

int SimulatedEndpoint::running_streams() const {
  const Lock lock;
  return static_cast<int>(streams_.size());
}

std::vector<FormatCall> SimulatedEndpoint::TakeFormatCalls() {
  const Lock lock;
  return std::exchange(format_calls_, {});
}

bool SimulatedEndpoint::Accepts(const Format& format) const {
  return format == config_.mix_format || std::ranges::count(config_.accepted_formats, format) > 0;
}

int64_t SimulatedEndpoint::StartNs(int64_t period) const {
  // Computed from the period's number and not from the previous start, so rounding errors do not
  // add up. At 100 ppm, periods start 0.01 % early, which is about 1 s after 10'000 s.
  return origin_ns_ + std::llround(static_cast<double>(period) * kPeriodNs / ClockSpeed());
}

void SimulatedEndpoint::ChangeState(EndpointState state) {
  config_.state = state;
  if (!active()) Invalidate();
}

void SimulatedEndpoint::Attach(Stream& stream) {
  streams_.push_back(&stream);
  // Later streams share the timer that is already running. The first wake is at the start of the
  // next period.
  if (streams_.size() == 1) ScheduleAfter(CurrentPeriod());
}

void SimulatedEndpoint::Detach(Stream& stream) {
  std::erase(streams_, &stream);
  if (streams_.empty()) kernel::Cancel(timer_);
}

float SimulatedEndpoint::Gain() const {
  if (muted_) return 0;
  float level_db = 0;
  for (const LevelPart& part : config_.level_parts) level_db += part.level_db;
  // The parts add up in decibels: -6 and -14 make -20 dB, a factor of 0.1, so a volume of 0.5
  // gives 0.05.
  return volume_ * std::pow(10.0f, level_db / 20);
}

void SimulatedEndpoint::Invalidate() {
  // The loop below ends only because stopping a stream detaches it, which takes it out of
  // streams_.
  ++generation_;
  while (!streams_.empty()) streams_.back()->Stop();
}

void SimulatedEndpoint::ScheduleAfter(int64_t period) {
  timer_ = kernel::Schedule(StartNs(period + 1), [this, period] { OnPeriod(period + 1); });
}

int64_t SimulatedEndpoint::CurrentPeriod() const {
  const int64_t now_ns = kernel::NowNs();
  const auto period = static_cast<int64_t>(static_cast<double>(now_ns - origin_ns_) * ClockSpeed() / kPeriodNs);
  return StartNs(period + 1) <= now_ns ? period + 1 : period;  // Whichever way the division rounded.
}

// A late timer works through the missed periods one by one, but starts at most kPeriodsPerSecond
// periods back. A stalled endpoint keeps its timer going and skips the sound and the callbacks.
void SimulatedEndpoint::OnPeriod(int64_t period) {
  // Late periods are caught up with, unless the clock has been set forward.
  ScheduleAfter(std::max(period, CurrentPeriod() - kPeriodsPerSecond));
  if (stalled_) return;

  if (config_.flow == Flow::kRender) {
    Render(period);
  } else {
    // A microphone can deliver only what is over: the wake for period 5 captures period 4.
    Capture(period - 1);
  }
  for (const Stream* stream : streams_) {
    if (stream->on_period) stream->on_period();
  }
}

void SimulatedEndpoint::Render(int64_t period) {
  SynthesiseSignal(period);
  bool anything_plays = signal_ != nullptr;
  // The |= does not short-circuit, so each stream gets its Play call even when an earlier one has
  // played.
  for (Stream* stream : streams_) anything_plays |= stream->Play(period, sound_);
  if (anything_plays) {
    // Streams record the mix before the gain, so the speaker's volume and muting do not reach
    // them. When nothing plays they get no call at all.
    for (Stream* stream : streams_) stream->Record(period, sound_);
  }
  Scale(sound_, Gain());
  Radiate(period);
  Keep(period);
}

void SimulatedEndpoint::Capture(int64_t period) {
  SynthesiseSignal(period);
  AddRoom(period);
  Scale(sound_, Gain());
  Keep(period);
  for (Stream* stream : streams_) stream->Record(period, sound_);
}

void SimulatedEndpoint::SynthesiseSignal(int64_t period) {
  const int width = channels();
  sound_.assign(FramesIn(period, rate_hz()) * width, 0.0f);
  if (!signal_) return;

  if (!signal_origin_) signal_origin_ = FirstFrame(period, rate_hz());
  // Follows the period's number, so the signal moves on through a pause instead of resuming where
  // it stopped.
  int64_t frame = FirstFrame(period, rate_hz()) - *signal_origin_;
  for (auto sample = sound_.begin(); sample != sound_.end(); ++frame) {
    for (int channel = 0; channel < width; ++channel) *sample++ = signal_(frame, channel);
  }
}

void SimulatedEndpoint::AddRoom(int64_t period) {
  if (!room_) return;
  const SimulatedEndpoint& speaker = *heard_speaker_;
  const int width = channels();
  auto sample = sound_.begin();
  for (const float heard :
       room_->Hear(*speaker.air_, speaker.rate_hz() * speaker.ClockSpeed(), rate_hz() * ClockSpeed(),
                   FirstFrame(period, rate_hz()), FramesIn(period, rate_hz()))) {
    for (int channel = 0; channel < width; ++channel) *sample++ += heard;
  }
}

void SimulatedEndpoint::Radiate(int64_t period) {
  if (!air_) return;
  const int width = channels();
  mono_.resize(sound_.size() / width);
  auto frame = sound_.begin();
  for (float& sample : mono_) {
    sample = std::accumulate(frame, frame + width, 0.0f) / static_cast<float>(width);
    frame += width;
  }
  air_->Write(FirstFrame(period, rate_hz()), mono_);
}

void SimulatedEndpoint::Keep(int64_t period) {
  if (!keeps_sound_) return;
  const int64_t first_frame = FirstFrame(period, rate_hz());
  if (!kept_from_) kept_from_ = first_frame;
  // Fills any pause since the last kept period with silence. In stereo, with 480 frames kept from
  // frame 0 and this period starting at 960, the size grows from 960 to 1920 samples before the
  // new ones are appended. Without a pause the size stays the same.
  kept_.resize(static_cast<size_t>(first_frame - *kept_from_) * channels());
  kept_.insert(kept_.end(), sound_.begin(), sound_.end());
}

}  // namespace standin::sound
